#include "scan.hpp"

#include <builtin_tree/tree.hpp>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "escape.hpp"
#include "src/utf8.hpp"

namespace builtin_tree::gen {

namespace {

// What a walk of one DIR carries down.
struct walk {
  const selection& chosen;
  content_sink* sink;
  output_guard& guard;
  std::size_t dir;       // which of the DIRs
  std::size_t below_at;  // where the path below the DIR starts in a source
  // The directories open on the way down, for a link that leads back up.
  std::vector<platform::file_id> open_dirs;
};

// Opens what the link `name` in `dir` leads to, refusing what cannot be laid
// in: nothing, a loop, or anything but a regular file or directory. A file is
// opened only where the walk has a sink.
status follow_link(walk& w, const platform::handle& dir, const std::string& name,
                   const std::string& path, platform::handle& opened, platform::kind& k,
                   platform::file_info& info) {
  if (status s = platform::open_followed(dir, name, path, w.sink != nullptr, opened, info, k)) {
    return s;
  }
  const bool wanted_open =
      k == platform::kind::directory || (k == platform::kind::file && w.sink != nullptr);
  if (wanted_open && !opened.is_open()) return failure{path, std::string(changed_while_read)};
  if (k == platform::kind::directory &&
      std::find(w.open_dirs.begin(), w.open_dirs.end(), info.id) != w.open_dirs.end()) {
    return failure{path, "is a symbolic link to a directory that holds it, a loop"};
  }
  if (k != platform::kind::directory && k != platform::kind::file) {
    return failure{
        path, "is a symbolic link to " + platform::kind_name(k) + ", which cannot be embedded"};
  }
  return std::nullopt;
}

// An entry that the listing gave and that is gone when it is looked at or
// opened was removed or renamed while the walk went on: a change, which a
// run meets again by walking again.
status listed(status s) {
  if (s && s->reason == system_reason(ENOENT)) s->reason = changed_while_read;
  return s;
}

// A directory on the way down: open, its entries in byte order of their
// names, and the next of them to take.
struct open_dir {
  platform::handle handle;
  node* dir;
  std::vector<platform::dir_item> items;
  std::size_t next = 0;
};

status list_in_order(open_dir& d) {
  if (status s = platform::list_directory(d.handle, d.dir->source, d.items)) return s;
  std::sort(
      d.items.begin(), d.items.end(),
      [](const platform::dir_item& a, const platform::dir_item& b) { return a.name < b.name; });
  return std::nullopt;
}

// Adds `item`, an entry of `at`, to its node, handing a file to the sink;
// a directory's node and handle come back in `below`, to be walked next.
status take(walk& w, open_dir& at, platform::dir_item& item, std::optional<open_dir>& below) {
  const platform::handle& handle = at.handle;
  node& dir = *at.dir;
  std::string child_path = dir.source + "/" + item.name;
  platform::kind k = item.type;
  platform::file_info info;
  // Without a sink a file is told by its number alone, as the listing
  // gives it: a file put in its place is another.
  info.id.number = item.number;
  // Left out before anything else is asked of it; looked at only where
  // the listing does not say what a pattern for directories needs to know.
  const exclusions& exclude = w.chosen.exclude;
  if (!exclude.empty()) {
    const std::string_view path_below = std::string_view(child_path).substr(w.below_at);
    if (k == platform::kind::unknown && exclude.depends_on_kind(path_below)) {
      if (status s = listed(platform::look_at(handle, item.name, child_path, k, info))) return s;
    }
    if (exclude.excludes(path_below, k == platform::kind::directory)) return std::nullopt;
  }
  if (!valid_utf8(item.name)) {
    return failure{child_path, "name is not well-formed UTF-8, so no path could open it"};
  }
  // Every path is named whole later, in the depfile.
  if (child_path.size() >= platform::longest_path()) {
    return failure{child_path, system_reason(ENAMETOOLONG)};
  }
  if (k == platform::kind::unknown ||
      (k == platform::kind::file && w.sink == nullptr && item.number == 0)) {
    if (status s = listed(platform::look_at(handle, item.name, child_path, k, info))) return s;
  }
  platform::handle opened;
  if (k == platform::kind::symbolic_link && w.chosen.follow_links) {
    if (status s = follow_link(w, handle, item.name, child_path, opened, k, info)) return s;
  } else if (k == platform::kind::directory) {
    if (status s = listed(platform::open_subdirectory(handle, item.name, child_path, opened, k))) {
      return s;
    }
    if (!opened.is_open()) return failure{child_path, kind_reason(k)};
    if (status s = platform::info_of(opened, child_path, info)) return s;
  } else if (k == platform::kind::file && w.sink != nullptr) {
    if (status s = listed(platform::open_file(handle, item.name, child_path, opened, info, k))) {
      return s;
    }
    if (!opened.is_open()) return failure{child_path, kind_reason(k)};
  }
  if (k == platform::kind::directory || k == platform::kind::file) {
    if (status s = w.guard.check(info.id, child_path)) return s;
  }
  if (k == platform::kind::directory) {
    node& child = dir.children.emplace_back(
        node{std::move(item.name), std::move(child_path), true, {}, 0, 0, 0, info, w.dir, {}});
    w.open_dirs.push_back(info.id);
    below.emplace(open_dir{std::move(opened), &child, {}, 0});
    return list_in_order(*below);
  }
  if (k != platform::kind::file) return failure{child_path, kind_reason(k)};
  if (w.sink == nullptr) {
    dir.children.push_back(
        node{std::move(item.name), std::move(child_path), false, {}, 0, 0, 0, info, w.dir, {}});
    return std::nullopt;
  }
  placement placed;
  if (status s = w.sink->add(opened, child_path, info, placed)) return s;
  dir.children.push_back(node{std::move(item.name),
                              std::move(child_path),
                              false,
                              {},
                              info.size,
                              placed.offset,
                              placed.encoded,
                              info,
                              w.dir,
                              {}});
  return std::nullopt;
}

// Fills `top`, open as `handle`, with what is below it, handing each file to
// the sink. The walk goes down by a stack of its own rather than by calls,
// as a tree may be as deep as a path is long. Directories stay open while
// their subdirectories are walked, so that no path is resolved twice; a
// directory's node is filled before its parent takes its next entry, which
// keeps the nodes on the stack where they are.
status scan_dir(walk& w, platform::handle handle, node& top) {
  std::vector<open_dir> down;
  down.push_back(open_dir{std::move(handle), &top, {}, 0});
  if (status s = list_in_order(down.back())) return s;
  while (!down.empty()) {
    open_dir& at = down.back();
    if (at.next == at.items.size()) {
      down.pop_back();
      w.open_dirs.pop_back();
      continue;
    }
    std::optional<open_dir> below;
    if (status s = take(w, at, at.items[at.next++], below)) return s;
    if (below) down.push_back(std::move(*below));
  }
  return std::nullopt;
}

// The node at `dir` below `root`, made up where missing; null when `dir`
// overlaps a directory laid in before.
node* place(node& root, std::string_view dir) {
  if (dir == ".") return root.children.empty() && root.source.empty() ? &root : nullptr;
  if (!root.source.empty()) return nullptr;
  node* at = &root;
  bool made = false;
  while (!dir.empty()) {
    const std::size_t slash = dir.find('/');
    const std::string_view element = dir.substr(0, slash);
    dir = slash == std::string_view::npos ? std::string_view{} : dir.substr(slash + 1);
    auto it = std::find_if(at->children.begin(), at->children.end(),
                           [&](const node& n) { return n.name == element; });
    made = it == at->children.end();
    if (made) {
      at = &at->children.emplace_back(node{std::string(element), {}, true, {}, 0, 0, 0, {}, 0, {}});
    } else if (!it->source.empty()) {
      return nullptr;
    } else {
      at = &*it;
    }
  }
  return made ? at : nullptr;
}

// The directories made up to hold several DIRs come in the order of the
// DIRs; put them in byte order too.
void sort_by_name(node& dir) {
  std::sort(dir.children.begin(), dir.children.end(),
            [](const node& a, const node& b) { return a.name < b.name; });
  for (node& child : dir.children) sort_by_name(child);
}

}  // namespace

std::vector<input> inputs_of(const node& root, bool files) {
  std::vector<input> out;
  const auto add = [&](const auto& self, const node& n) -> void {
    if (!n.source.empty() && (files || n.is_dir)) out.push_back({n.source, n.seen});
    out.insert(out.end(), n.laid_here.begin(), n.laid_here.end());
    for (const node& child : n.children) self(self, child);
  };
  add(add, root);
  return out;
}

std::string kind_reason(platform::kind k) {
  if (k == platform::kind::directory || k == platform::kind::file) {
    return std::string(changed_while_read);
  }
  return "is " + platform::kind_name(k) + ", which cannot be embedded";
}

status scan(const std::string& base, std::span<const std::string> dirs, const selection& chosen,
            content_sink* sink, output_guard& guard, node& root) {
  root = node{{}, {}, true, {}, 0, 0, 0, {}, 0, {}};
  node* under_prefix = nullptr;
  if (!chosen.prefix.empty()) {
    under_prefix = chosen.prefix == "." ? &root : place(root, chosen.prefix);
  }
  // Under a prefix, where each entry at its top came from.
  std::map<std::string, std::string, std::less<>> laid_from;
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    const std::string& dir = dirs[i];
    if (!valid_path(dir)) {
      return failure{dir,
                     "not a valid path: it must be relative, with no empty, "
                     "\".\" or \"..\" element"};
    }
    std::string path = base;
    if (dir != ".") path.append("/").append(dir);
    platform::handle opened;
    if (status s = platform::open_directory(path, opened)) return s;
    node scanned{{}, {}, true, {}, 0, 0, 0, {}, i, {}};
    node* at = under_prefix != nullptr ? &scanned : place(root, dir);
    if (at == nullptr) return failure{dir, "overlaps another directory to embed"};
    if (status s = platform::info_of(opened, path, at->seen)) return s;
    if (status s = guard.check(at->seen.id, path)) return s;
    at->source = std::move(path);
    walk w{chosen, sink, guard, i, at->source.size() + 1, {at->seen.id}};
    if (status s = scan_dir(w, std::move(opened), *at)) return s;
    if (under_prefix == nullptr) continue;
    // A file may be added to either DIR after the configure has compared
    // them: two entries at one path are refused here too.
    for (node& child : scanned.children) {
      const auto [it, added] = laid_from.try_emplace(child.name, child.source);
      if (!added) {
        const std::string tree_path =
            chosen.prefix == "." ? child.name : chosen.prefix + "/" + child.name;
        return failure{child.source, "would lie at " + printable(tree_path) +
                                         " in the tree, as does " + printable(it->second)};
      }
      under_prefix->children.push_back(std::move(child));
    }
    under_prefix->laid_here.push_back({std::move(scanned.source), scanned.seen});
  }
  sort_by_name(root);
  return std::nullopt;
}

}  // namespace builtin_tree::gen
