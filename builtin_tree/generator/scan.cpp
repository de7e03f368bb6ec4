#include "scan.hpp"

#include <builtin_tree/tree.hpp>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "../src/utf8.hpp"

namespace builtin_tree::gen {

namespace {

// Fills `dir` with what is below `path`, open as `handle`, in byte order of
// the names, handing each file to `sink`. Directories stay open while their
// subdirectories are walked, so that no path is resolved twice.
status scan_dir(const platform::handle& handle, const std::string& path, content_sink* sink,
                node& dir) {
  std::vector<platform::dir_item> items;
  if (status s = platform::list_directory(handle, path, items)) return s;
  std::sort(
      items.begin(), items.end(),
      [](const platform::dir_item& a, const platform::dir_item& b) { return a.name < b.name; });
  for (platform::dir_item& item : items) {
    std::string child_path = path + "/" + item.name;
    if (!valid_utf8(item.name)) {
      return failure{child_path, "name is not well-formed UTF-8, so no path could open it"};
    }
    // Every path is named whole later, in the depfile.
    if (child_path.size() >= platform::longest_path()) {
      return failure{child_path, system_reason(ENAMETOOLONG)};
    }
    platform::kind k = item.type;
    platform::file_info info;
    // Without a sink a file is told by its number alone, as the listing
    // gives it: a file put in its place is another.
    info.id.number = item.number;
    if (k == platform::kind::unknown ||
        (k == platform::kind::file && sink == nullptr && item.number == 0)) {
      if (status s = platform::look_at(handle, item.name, child_path, k, info)) return s;
    }
    platform::handle opened;
    if (k == platform::kind::directory) {
      if (status s = platform::open_subdirectory(handle, item.name, child_path, opened, k)) {
        return s;
      }
      if (!opened.is_open()) return failure{child_path, kind_reason(k)};
      if (status s = platform::info_of(opened, child_path, info)) return s;
      node& child = dir.children.emplace_back(
          node{std::move(item.name), std::move(child_path), true, {}, 0, 0, info});
      if (status s = scan_dir(opened, child.source, sink, child)) return s;
    } else if (k == platform::kind::file && sink == nullptr) {
      dir.children.push_back(
          node{std::move(item.name), std::move(child_path), false, {}, 0, 0, info});
    } else if (k == platform::kind::file) {
      if (status s = platform::open_file(handle, item.name, child_path, opened, info, k)) return s;
      if (!opened.is_open()) return failure{child_path, kind_reason(k)};
      std::uint64_t offset = 0;
      if (status s = sink->add(opened, child_path, info, offset)) return s;
      dir.children.push_back(
          node{std::move(item.name), std::move(child_path), false, {}, info.size, offset, info});
    } else {
      return failure{child_path, kind_reason(k)};
    }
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
      at = &at->children.emplace_back(node{std::string(element), {}, true, {}, 0, 0, {}});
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

status scan(const std::string& base, std::span<const std::string> dirs, content_sink* sink,
            node& root) {
  root = node{{}, {}, true, {}, 0, 0, {}};
  for (const std::string& dir : dirs) {
    if (!valid_path(dir)) {
      return failure{dir,
                     "not a valid path: it must be relative, with no empty, "
                     "\".\" or \"..\" element"};
    }
    std::string path = base;
    if (dir != ".") path.append("/").append(dir);
    platform::handle opened;
    if (status s = platform::open_directory(path, opened)) return s;
    node* at = place(root, dir);
    if (at == nullptr) return failure{dir, "overlaps another directory to embed"};
    if (status s = platform::info_of(opened, path, at->seen)) return s;
    at->source = std::move(path);
    if (status s = scan_dir(opened, at->source, sink, *at)) return s;
  }
  sort_by_name(root);
  return std::nullopt;
}

}  // namespace builtin_tree::gen
