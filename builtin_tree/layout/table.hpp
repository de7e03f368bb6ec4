// Lays out a tree's table: the tree's variable, which is the root entry and
// the head of the tree's index, and stands at the head of the section, where
// the program's code reaches it however large the tree; after the contents,
// one 32-byte entry per directory and file (as builtin_tree::entry reads
// them), each entry's path, and the index of the paths. Every reference is an
// offset, so the table needs no relocation.
#ifndef BUILTIN_TREE_LAYOUT_TABLE_HPP
#define BUILTIN_TREE_LAYOUT_TABLE_HPP

#include <cstdint>
#include <string>
#include <string_view>

#include "bytes.hpp"
#include "digest/digest.hpp"
#include "walk/scan.hpp"

namespace builtin_tree::gen {

// The bytes of entries, and of the tree's variable: its root entry, then
// the head of its index.
constexpr std::uint64_t entry_size = 32;
constexpr std::uint64_t tree_size = 56;

// The mark by which a reader finds a tree in a program whose symbols are
// stripped: 12 bytes that fill the padding at the end of the tree's
// variable and the 8 bytes after it, up to the first content's boundary,
// which the section held anyway. The last byte is the layout's version.
// Any bytes may look like it, a file's content among them: a reader finds a
// tree by it only where the whole tree then reads as one.
constexpr std::uint64_t mark_at = 52;
constexpr std::string_view tree_mark{
    "\x89"
    "BTREE\r\n\x1a\n\0\x01",
    12};
// The variable and the rest of its mark: where the section's next bytes go.
constexpr std::uint64_t tree_head_size = mark_at + tree_mark.size();
static_assert(tree_head_size % 16 == 0, "the first content starts at a boundary");

struct table {
  std::string tree;     // at the section's offset 0, tree_head_size bytes
  std::string entries;  // at `at`: the entries, the paths and the index
};

// The table of `root`, whose entries stand at `at` in the section whose
// offsets the files' nodes hold, in `order`; each file's content follows
// its digest of kind `digest`, and its compressed forms, which its node
// names, follow it.
[[nodiscard]] table table_bytes(const node& root, std::uint64_t at, byte_order order,
                                digest_kind digest);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_LAYOUT_TABLE_HPP
