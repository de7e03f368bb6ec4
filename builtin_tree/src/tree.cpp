#include <builtin_tree/tree.hpp>

#include <algorithm>
#include <type_traits>

namespace builtin_tree {

static_assert(sizeof(entry) == 32 && alignof(entry) == 8 && std::is_standard_layout_v<entry>,
              "the generator writes 32-byte entries aligned to 8");
static_assert(sizeof(tree) == sizeof(entry) && alignof(tree) == alignof(entry) &&
                  std::is_trivially_destructible_v<tree> && std::is_standard_layout_v<tree>,
              "the generator writes a tree as its root entry");

namespace {

constexpr std::string_view no_such_file = "file does not exist";
constexpr std::string_view not_a_directory = "not a directory";
constexpr std::string_view is_a_directory = "is a directory";

// Calls `visit` with each element of `path` in turn; false as soon as an
// element is empty.
template <class Visit>
bool for_each_element(std::string_view path, Visit visit) {
  while (true) {
    const std::size_t slash = path.find('/');
    const std::string_view element = path.substr(0, slash);
    if (element.empty() || !visit(element)) return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

path_error error(std::string_view op, std::string_view path, std::string_view reason) noexcept {
  return {op, path, reason};
}

}  // namespace

const entry* tree::open(std::string_view path) const noexcept {
  if (!valid_path(path)) return nullptr;
  const entry* current = &root_;
  if (path == ".") return current;
  const bool found = for_each_element(path, [&](std::string_view element) {
    const listing siblings = current->children();
    const auto* const it =
        std::lower_bound(siblings.begin(), siblings.end(), element,
                         [](const entry& e, std::string_view name) { return e.name() < name; });
    if (it == siblings.end() || it->name() != element) return false;
    current = it;
    return true;
  });
  return found ? current : nullptr;
}

dir_result tree::read_dir(std::string_view path) const {
  const entry* opened = open(path);
  if (opened == nullptr) return {{}, error("open", path, no_such_file)};
  if (!opened->is_dir()) return {{}, error("read", path, not_a_directory)};
  return {opened->children(), std::nullopt};
}

file_result tree::read_file(std::string_view path) const {
  const entry* opened = open(path);
  if (opened == nullptr) return {{}, error("open", path, no_such_file)};
  if (opened->is_dir()) return {{}, error("read", path, is_a_directory)};
  return {opened->content(), std::nullopt};
}

entry_result tree::find(std::string_view path) const {
  const entry* opened = open(path);
  if (opened == nullptr) return {nullptr, error("open", path, no_such_file)};
  return {opened, std::nullopt};
}

std::errc path_error::code() const noexcept {
  if (reason == not_a_directory) return std::errc::not_a_directory;
  if (reason == is_a_directory) return std::errc::is_a_directory;
  return std::errc::no_such_file_or_directory;
}

}  // namespace builtin_tree
