#include "table.hpp"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/path_hash.hpp"

namespace builtin_tree::gen {

namespace {

// The table's order: the children of each directory together, in ascending
// byte order of their names, and the directories in ascending byte order of
// their paths. `first` is where each directory's children start; each row's
// path is for the index.
struct rows {
  std::vector<const node*> nodes;
  std::vector<std::string> paths;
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
    for (const node& child : dir->children) {
      r.nodes.push_back(&child);
      r.paths.push_back(path.empty() ? child.name : path + "/" + child.name);
    }
  }
  return r;
}

}  // namespace

// Each entry: the offset to its name, to its content (a file) or first child
// (a directory), the content's size or the child count, the name's size, and
// its flags: 1 for a directory, 2 for a file whose SHA-256 precedes its
// content, and 4 << i for a file whose form of the encoding numbered i
// follows it (contents.hpp). The root has an empty name. After the entries, each entry's whole
// path, its name the last element: a lookup compares a path with it whole.
//
// The index, after the paths: a power of two of slots, at least twice as
// many as entries, so that a lookup that finds nothing stops soon at an
// empty one. The slot of a path is its hash's lower bits, or the next free
// one after it; each holds the top 16 bits of the hash and the path's
// length, to pass by other paths without reading their entries, and 1 + the
// row, 0 where empty. A tree's paths are shorter than the longest path that
// a depfile takes (scan.cpp), and so than 0xFFFF.
table table_bytes(const node& root, std::uint64_t at, byte_order order, digest_kind digest) {
  const rows r = make_rows(root);
  const auto entry_at = [&](std::size_t row) { return at + entry_size * row; };
  std::uint64_t path_at = entry_at(r.nodes.size());
  const std::uint32_t digest_flag = digest == digest_kind::sha256 ? 2 : 0;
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
    w.u32(n.is_dir ? 1 : digest_flag | n.encoded << 2U);
  };
  std::uint64_t slot_count = 2;
  while (slot_count < 2 * r.nodes.size()) slot_count *= 2;
  // Made at its size at once: a large tree's table is tens of MiB.
  std::size_t paths_size = 0;
  for (const std::string& path : r.paths) paths_size += path.size();
  out.entries.reserve(entry_size * r.nodes.size() + paths_size + 8 + 8 * slot_count);
  put(out.tree, root, 0, 0);
  for (std::size_t i = 0; i < r.nodes.size(); ++i) {
    path_at += r.paths[i].size();
    put(out.entries, *r.nodes[i], entry_at(i), path_at - r.nodes[i]->name.size());
  }
  for (const std::string& path : r.paths) out.entries.append(path);

  const std::uint64_t mask = slot_count - 1;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> slots(slot_count, {0, 0});
  for (std::size_t row = 0; row < r.nodes.size(); ++row) {
    const std::uint64_t hash = path_hash(r.paths[row]);
    std::uint64_t slot = hash & mask;
    while (slots[slot].second != 0) slot = (slot + 1) & mask;
    slots[slot] = {path_key(hash, r.paths[row].size()), static_cast<std::uint32_t>(row + 1)};
  }
  out.entries.append((8 - out.entries.size() % 8) % 8, '\0');
  const std::uint64_t slots_at = at + out.entries.size();
  byte_writer w(out.entries, order);
  for (const auto& [key, row] : slots) {
    w.u32(key);
    w.u32(row);
  }

  // The head of the index, after the root entry: where the rows and the
  // slots are, and the mask of a slot's number.
  byte_writer head(out.tree, order);
  head.u64(at);
  head.u64(slots_at);
  head.u32(static_cast<std::uint32_t>(mask));
  head.bytes(tree_mark);
  return out;
}

}  // namespace builtin_tree::gen
