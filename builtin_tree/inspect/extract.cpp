#include "extract.hpp"

#include <builtin_tree/tree.hpp>

#include <utility>
#include <vector>

#include "subtree.hpp"
#include "walk/platform/platform.hpp"

namespace builtin_tree::inspect {

namespace {

namespace platform = gen::platform;

// A directory made on the way down: its path in the tree, and its handle.
struct open_dir {
  std::string path;
  platform::handle dir;
};

}  // namespace

gen::status extract(const tree_read& tree, std::string_view path, const std::string& to) {
  subtree part;
  if (gen::status s = find_subtree(tree, path, part)) return s;
  // What is written: the entry, or the root's entries; each under its path
  // from the entry's parent, the directory `to` stands for.
  const std::size_t first = part.entry == 0 ? 1 : part.entry;
  const std::string_view base = part.entry == 0 ? "" : parent_of(tree.entries[part.entry].path);
  const std::size_t cut = base.empty() ? 0 : base.size() + 1;
  for (std::size_t i = first; i < part.end; ++i) {
    // The reader took no other, but what is written is checked here again.
    if (!valid_path(tree.entries[i].path) || tree.entries[i].path == ".") {
      return gen::failure{tree.entries[i].path, "is not a path that a tree may hold"};
    }
  }
  const auto shown = [&](const std::string& tree_path) { return to + "/" + tree_path.substr(cut); };
  if (gen::status s = platform::make_directory(to)) return s;
  std::vector<open_dir> dirs(1);
  dirs.front().path = base;
  if (gen::status s = platform::open_directory(to, dirs.front().dir)) return s;
  // Nothing is written where the first level finds something there.
  for (std::size_t i = first; i < part.end; ++i) {
    const std::string& p = tree.entries[i].path;
    if (parent_of(p) != base) continue;
    platform::kind found = platform::kind::unknown;
    platform::file_info info;
    if (!platform::look_at(dirs.front().dir, std::string(name_of(p)), shown(p), found, info)) {
      return gen::failure{shown(p), "is there already: nothing is written over"};
    }
  }
  for (std::size_t i = first; i < part.end; ++i) {
    const tree_entry& e = tree.entries[i];
    const std::string name(name_of(e.path));
    // Each entry's directory was made before it, and is open on the way.
    while (dirs.size() > 1 && dirs.back().path != parent_of(e.path)) dirs.pop_back();
    if (dirs.back().path != parent_of(e.path)) {
      return gen::failure{e.path, "does not follow its directory in the tree's order"};
    }
    if (e.is_dir) {
      open_dir made{e.path, {}};
      if (gen::status s =
              platform::make_subdirectory(dirs.back().dir, name, shown(e.path), made.dir)) {
        return s;
      }
      dirs.push_back(std::move(made));
    } else if (gen::status s =
                   platform::create_file(dirs.back().dir, name, shown(e.path), e.content)) {
      return s;
    }
  }
  return std::nullopt;
}

}  // namespace builtin_tree::inspect
