// read_dir(), read_file() and find() with any bytes as the path, on a tree
// laid in by the real generator from a fixture of tricky names. Checks the
// contract on every input: failures carry an empty result and the input byte
// for byte, invalid paths always fail at "open", successes imply a valid
// path, listings hold single valid elements in strictly ascending byte order,
// find() and the entry it finds agree with the reads, a 0 byte follows each
// file's content, and each error's code agrees with its reason; and
// every lookup finds what a model of the tree, a map of the full paths that
// walk() gives, finds.
#include <builtin_tree/tree.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include "tricky_tree.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void check_failure(const builtin_tree::path_error& err, std::string_view path) {
  require(err.path == path);
  require(err.op == "open" || err.op == "read");
  if (!builtin_tree::valid_path(path)) {
    require(err.op == "open" && err.reason == "file does not exist");
  }
}

// The model: every path of the tree and the entry it names, "." the root.
const std::map<std::string, const builtin_tree::entry*, std::less<>>& model() {
  static const auto paths = [] {
    std::map<std::string, const builtin_tree::entry*, std::less<>> out{
        {".", tricky.find(".").found}};
    const auto err = tricky.walk(
        ".", [&](std::string_view path, const builtin_tree::entry& e) { out.emplace(path, &e); });
    require(!err);
    return out;
  }();
  return paths;
}

void check_listing(builtin_tree::listing entries) {
  std::string_view previous;
  for (const builtin_tree::entry& e : entries) {
    const std::string_view name = e.name();
    require(builtin_tree::valid_path(name) && name != "." &&
            name.find('/') == std::string_view::npos);
    require(&e == entries.data() || previous < name);
    require(!e.is_dir() || e.size() == 0);
    previous = name;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);

  const auto [entries, dir_err] = tricky.read_dir(path);
  if (dir_err) {
    require(entries.empty());
    check_failure(*dir_err, path);
  } else {
    require(builtin_tree::valid_path(path));
    check_listing(entries);
  }
  const auto again = tricky.read_dir(path);
  require(again.entries.data() == entries.data() && again.entries.size() == entries.size());
  require(again.err == dir_err);

  const auto [bytes, file_err] = tricky.read_file(path);
  if (file_err) {
    require(bytes.empty());
    check_failure(*file_err, path);
  } else {
    require(builtin_tree::valid_path(path));
  }
  // A path is a directory, a file or nothing: never both kinds at once.
  require(dir_err || file_err);
  const auto file_again = tricky.read_file(path);
  require(file_again.bytes.data() == bytes.data() && file_again.bytes.size() == bytes.size());
  require(file_again.err == file_err);

  // find() passes the same open step, and names what the reads found.
  const auto [found, find_err] = tricky.find(path);
  const auto modelled = model().find(path);
  require(found == (modelled == model().end() ? nullptr : modelled->second));
  const bool opened = !dir_err || !file_err || dir_err->op == "read";
  require((found != nullptr) == opened && !find_err == opened);
  if (found != nullptr) {
    require(found->is_dir() == !dir_err && found->size() == bytes.size());
    // The entry leads on to what the reads gave, and a 0 byte follows a
    // file's content.
    require(found->bytes().data() == bytes.data() && found->bytes().size() == bytes.size());
    require(found->children().data() == entries.data() &&
            found->children().size() == entries.size());
    // NOLINTNEXTLINE(readability-simplify-subscript-expr): past the view's end
    require(found->is_dir() || bytes.data()[bytes.size()] == '\0');
  } else {
    require(find_err == dir_err && find_err == file_err);
    require(find_err->code() == std::errc::no_such_file_or_directory);
  }
  if (dir_err && dir_err->op == "read") require(dir_err->code() == std::errc::not_a_directory);
  if (file_err && file_err->op == "read") require(file_err->code() == std::errc::is_a_directory);
  return 0;
}
