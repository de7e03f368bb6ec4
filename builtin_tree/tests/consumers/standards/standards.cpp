// standards: reads its tree through the whole API in the standard that its
// project asks for, CONSUMER_STANDARD. Prints the standard in effect, the
// tree (dump.hpp), the listing of data/ by index, by search and backwards,
// words read through a stream, and two errors; a comparison that does not
// hold is named on standard error and fails the program.
#include <app/assets/data_tree.hpp>
#include <builtin_tree/stream.hpp>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#if CONSUMER_STANDARD >= 20
#include <ranges>
#include <span>
#endif

#include "dump.hpp"

#if CONSUMER_STANDARD == 17
// Valid C++17 that C++20 refuses, where a u8 literal is of char8_t: the
// project breaks if taking builtin_tree raises its standard.
[[maybe_unused]] const char* const u8_text = u8"text";
#endif

namespace {

// Shared by main and check(): check() clears it and nothing sets it again, so one failed
// comparison decides the exit status while the later ones still run and report.
bool all_held = true;

// Records a failure and returns, so the code after a call runs even when the comparison failed.
// Where main needs an error to be set before it reads it, it tests for that itself.
void check(bool holds, const char* what) {
  if (holds) return;
  std::cerr << "does not hold: " << what << "\n";
  all_held = false;
}

#if CONSUMER_STANDARD >= 20
// Takes a listing by its implicit conversion.
std::size_t directories(std::span<const builtin_tree::entry> entries) {
  // count_if gives a signed difference type; the cast is exact, as a count is never negative.
  return static_cast<std::size_t>(
      std::ranges::count_if(entries, [](const builtin_tree::entry& e) { return e.is_dir(); }));
}
#endif

}  // namespace

int main() {
  const builtin_tree::tree& tree = app::assets::data;
  std::cout << "__cplusplus " << __cplusplus << "\n";
  // A failed dump ends the program here, before any comparison.
  if (!dump(tree)) return 1;

  // Both names stay in use to the end of main: the listing is read again backwards and through a
  // span.
  const auto [entries, err] = tree.read_dir("data");
  check(!err && !entries.empty(), "data/ lists something");
  std::cout << entries.size() << " entries, " << entries.front().name() << " first, "
            << entries.back().name() << " last\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::cout << i << " " << entries[i].name() << "\n";
  }
  // Comparing begin() with data() and with the address of front() needs iterators that are plain
  // pointers into one contiguous array.
  check(entries.data() == &entries.front() && entries.data() == entries.begin() &&
            &entries.back() == entries.end() - 1,
        "data(), front() and back() are where begin() and end() say");
  // "const auto*" compiles only while the listing's iterator is a pointer, so a change to a class
  // type would break the build here. Subtracting begin() then gives the index.
  const auto* first_dir = std::find_if(entries.begin(), entries.end(),
                                       [](const builtin_tree::entry& e) { return e.is_dir(); });
  if (first_dir != entries.end()) {
    std::cout << "first directory " << first_dir->name() << " at " << first_dir - entries.begin()
              << "\n";
  }

  const auto missing = tree.read_dir("data/nothing");
  check(missing.entries.empty() && missing.entries.begin() == missing.entries.end(),
        "a failed lookup lists nothing");
  // check() does not stop the program, and reading an empty optional is undefined, so a lookup
  // that unexpectedly succeeds has to leave here.
  if (!missing.err) return 1;
  std::cout << *missing.err << "\n";
  const builtin_tree::path_error expected{"open", "data/nothing", "file does not exist"};
  // Both operators are spelled out because C++17 does not derive != from ==, as C++20 does.
  check(*missing.err == expected && !(*missing.err != expected), "path_error ==");
  check(*missing.err != builtin_tree::path_error{"read", "data/nothing", "not a directory"},
        "path_error !=");
  // The optional compares its content with the plain value; an empty one would compare unequal.
  check(missing.err == expected, "std::optional<path_error> ==");

  const builtin_tree::path_copy& path = missing.err->path;
  const std::string text = "data/nothing";
  const std::string_view view = text;
  // Each comparison is made in both orders: C++20 can swap the operands of one operator==, but
  // C++17 needs an overload for each order.
  check(path == "data/nothing" && "data/nothing" == path, "path_copy == a literal");
  check(path == text && text == path, "path_copy == a std::string");
  check(path == view && view == path, "path_copy == a std::string_view");
  check(path != "data/other" && "data/other" != path && path != std::string("data") &&
            std::string_view("data") != path,
        "path_copy !=");

  check(missing.err->code() == std::errc::no_such_file_or_directory &&
            missing.err->error_code() == std::errc::no_such_file_or_directory,
        "path_error::code()");
  // The order is by characters: "data/nothing" comes before "data/z" as 'n' is less than 'z', and
  // after "data", its own prefix. The hash has to equal that of a string_view with the same text,
  // or the two would disagree as keys.
  check(path.size() == text.size() && !path.empty() &&
            std::string(path.begin(), path.end()) == text && path < "data/z" && "data" < path &&
            std::hash<builtin_tree::path_copy>{}(path) == std::hash<std::string_view>{}(view),
        "path_copy reads as a string");

  const auto [found, find_err] = tree.find("data/a.txt");
  check(!find_err && found != nullptr && !found->is_dir(), "find() names a file");
  const builtin_tree::sha256* digest = found->digest();
  // A SHA-256 is 32 bytes: 64 hex digits, or 11 groups of 4 base64 characters with padding, 44.
  // The test for null comes first so that && guards the dereferences. The root, a directory, has
  // no digest.
  check(digest != nullptr && digest->hex().size() == 64 && digest->base64().size() == 44 &&
            *digest == *digest && !(*digest != *digest) &&
            tree.find(".").found->digest() == nullptr,
        "digest()");
  std::cout << "sha256 " << digest->hex() << " " << digest->base64() << "\n";
  std::size_t walked = 0;
  // This callback returns nothing, and the walk goes on by itself; the one further down returns a
  // walk_step to steer it.
  const auto walk_err =
      tree.walk("data", [&](std::string_view full_path, const builtin_tree::entry& e) {
        std::cout << "walk " << full_path << (e.is_dir() ? "/" : "") << "\n";
        ++walked;
      });
  check(!walk_err && walked > 0, "walk() visits data/");

  // An entry leads on to its content, followed by a 0 byte, or its children.
  check(found->bytes() == "alpha\n" && found->bytes().data()[6] == '\0' &&
            found->as_bytes().size() == 6 && found->children().empty(),
        "entry::bytes()");
  const builtin_tree::entry& sub_dir = *tree.find("data/sub").found;
  check(sub_dir.children().size() == 1 && sub_dir.children().front().name() == "b.txt" &&
            sub_dir.bytes().empty(),
        "entry::children()");
  // Both steps must come to two visits: data/a.txt, then data/sub, whose child b.txt would be a
  // third if the walk went on into it.
  for (const builtin_tree::walk_step step :
       {builtin_tree::walk_step::skip_children, builtin_tree::walk_step::stop}) {
    std::size_t visits = 0;
    const auto steered_err =
        tree.walk("data", [&](std::string_view full_path, const builtin_tree::entry&) {
          ++visits;
          return full_path == "data/sub" ? step : builtin_tree::walk_step::go_on;
        });
    check(!steered_err && visits == 2, "walk() skips and stops");
  }
  check(tree.read_file(std::filesystem::path("data") / "a.txt").bytes == "alpha\n" &&
            tree.read_dir(std::filesystem::path("data/sub")).entries.size() == 1 &&
            builtin_tree::valid_path(std::filesystem::path("data")),
        "a std::filesystem::path");
#if CONSUMER_STANDARD >= 20
  // In C++20 a u8 literal is an array of char8_t, which does not convert to std::string_view, so
  // the lookups have to accept that type too.
  check(tree.read_file(u8"data/a.txt").bytes == "alpha\n" && tree.find(u8"data").found->is_dir(),
        "UTF-8 text");
#endif
  std::cout << "backwards";
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) std::cout << " " << it->name();
  std::cout << "\n";
  builtin_tree::file_stream in(tree.read_file("data/sub/b.txt").bytes);
  std::string word;
  in >> word;
  // Moves to the third byte from the end: in five bytes such as "beta\n" that is offset 2, and the
  // next word read is "ta".
  in.seekg(-3, std::ios_base::end);
  std::string tail;
  in >> tail;
  std::cout << "stream " << word << " " << tail << "\n";

  // std::tie assigns to variables that already exist, so both types must be default-constructible
  // and assignable, which structured bindings do not ask for.
  std::string_view tied_bytes;
  std::optional<builtin_tree::path_error> tied_err;
  std::tie(tied_bytes, tied_err) = tree.read_file("data/a.txt");
  check(!tied_err && tied_bytes == "alpha\n", "std::tie of a result");
  const auto content = tree.read_file("data/a.txt").as_bytes();
  check(
      content.size() == 6 && content.front() == std::byte{'a'} && content.back() == std::byte{'\n'},
      "as_bytes()");
#if CONSUMER_STANDARD >= 20
  const std::span<const std::byte> content_span = content;
  check(content_span.size() == content.size(), "as_bytes() as a span");
#endif

  const auto [bytes, file_err] = tree.read_file("data");
  check(bytes.empty(), "a failed read gives no bytes");
  if (!file_err) return 1;
  std::cout << *file_err << "\n";

#if CONSUMER_STANDARD >= 20
  std::cout << directories(entries) << " directories, counted through a span\n";
  // As a span, a listing is a view, and its iterators outlive the listing
  // that a call returns: they point into the tree.
  static_assert(std::ranges::borrowed_range<builtin_tree::listing> &&
                std::ranges::view<builtin_tree::listing>);
  const builtin_tree::entry* sub = std::ranges::find_if(
      tree.read_dir("data").entries, [](const builtin_tree::entry& e) { return e.is_dir(); });
  std::cout << sub->name() << " found in a call's listing\n";
#endif
  // Output may still sit in a buffer; flushing first lets a failed write show in the stream's
  // state, which the exit status takes in.
  std::cout.flush();
  return all_held && std::cout ? 0 : 1;
}
