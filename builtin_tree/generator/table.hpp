// Lays out a tree's table: the root entry, which is the tree's variable and
// stands at the head of the section, where the program's code reaches it
// however large the tree; after the contents, one 32-byte entry per
// directory and file (as builtin_tree::entry reads them), then the names.
// Every reference is an offset from the entry that holds it, so the table
// needs no relocation.
#ifndef BUILTIN_TREE_GENERATOR_TABLE_HPP
#define BUILTIN_TREE_GENERATOR_TABLE_HPP

#include <cstdint>
#include <string>

#include "digest/digest.hpp"
#include "object/bytes.hpp"
#include "scan.hpp"

namespace builtin_tree::gen {

// The bytes of entries.
constexpr std::uint64_t entry_size = 32;

struct table {
  std::string root;     // at the section's offset 0
  std::string entries;  // at `at`, the entries and the names
};

// The table of `root`, whose entries stand at `at` in the section whose
// offsets the files' nodes hold, in `order`; each file's content follows
// its digest of kind `digest`.
[[nodiscard]] table table_bytes(const node& root, std::uint64_t at, byte_order order,
                                digest_kind digest);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_GENERATOR_TABLE_HPP
