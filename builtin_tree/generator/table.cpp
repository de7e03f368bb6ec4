#include "table.hpp"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

namespace builtin_tree::gen {

namespace {

// The table's order: the children of each directory together, in ascending
// byte order of their names, and the directories in ascending byte order of
// their paths. `first` is where each directory's children start.
struct rows {
  std::vector<const node*> nodes;
  std::unordered_map<const node*, std::size_t> first;
};

void collect_dirs(const node& dir, const std::string& path,
                  std::vector<std::pair<std::string, const node*>>& dirs) {
  dirs.emplace_back(path, &dir);
  for (const node& child : dir.children) {
    if (child.is_dir) {
      collect_dirs(child, path.empty() ? child.name : path + "/" + child.name, dirs);
    }
  }
}

rows make_rows(const node& root) {
  std::vector<std::pair<std::string, const node*>> dirs;
  collect_dirs(root, "", dirs);
  std::sort(dirs.begin(), dirs.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  rows r;
  for (const auto& [path, dir] : dirs) {
    r.first.emplace(dir, r.nodes.size());
    for (const node& child : dir->children) r.nodes.push_back(&child);
  }
  return r;
}

}  // namespace

// Each entry: the offset to its name, to its content (a file) or first child
// (a directory), the content's size or the child count, the name's size, and
// its flags: 1 for a directory, 2 for a file whose SHA-256 precedes its
// content. The root has an empty name.
table table_bytes(const node& root, std::uint64_t at, byte_order order, digest_kind digest) {
  const std::uint32_t file_flags = digest == digest_kind::sha256 ? 2 : 0;
  const rows r = make_rows(root);
  const auto entry_at = [&](std::size_t row) { return at + entry_size * row; };
  std::uint64_t name_at = entry_at(r.nodes.size());
  table out;
  const auto put = [&](std::string& to, const node& n, std::uint64_t self, std::uint64_t name) {
    byte_writer w(to, order);
    w.u64(name - self);
    if (n.is_dir) {
      const std::uint64_t first = n.children.empty() ? self : entry_at(r.first.at(&n));
      w.u64(first - self);
      w.u64(n.children.size());
    } else {
      // Two's complement: the content lies before the entry.
      w.u64(n.offset - self);
      w.u64(n.size);
    }
    w.u32(static_cast<std::uint32_t>(n.name.size()));
    w.u32(n.is_dir ? 1 : file_flags);
  };
  put(out.root, root, 0, 0);
  for (std::size_t i = 0; i < r.nodes.size(); ++i) {
    put(out.entries, *r.nodes[i], entry_at(i), name_at);
    name_at += r.nodes[i]->name.size();
  }
  for (const node* n : r.nodes) out.entries.append(n->name);
  return out;
}

}  // namespace builtin_tree::gen
