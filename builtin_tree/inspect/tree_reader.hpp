// Reads a tree out of a file's bytes, as builtin_tree::tree lays it out
// (layout/table.hpp, layout/contents.hpp), believing nothing: every offset
// is checked to stay inside the tree's region, every name against the
// tree's path rules, the order of the entries and the index against what a
// lookup does, before any of it is given out. A tree that breaks any rule is
// damaged, or was made to mislead: it is refused whole, saying where.
#ifndef BUILTIN_TREE_INSPECT_TREE_READER_HPP
#define BUILTIN_TREE_INSPECT_TREE_READER_HPP

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "layout/bytes.hpp"
#include "layout/description.hpp"
#include "walk/failure.hpp"

namespace builtin_tree::inspect {

// A compressed form of a file, where the tree holds one: its bytes, and
// their SHA-256 where the tree has digests.
struct form {
  std::string_view bytes;
  std::string_view digest;
};

// The encodings in the order of entry::has()'s flags: gzip, br, zstd.
constexpr std::array<std::string_view, 3> encoding_names = {"gzip", "br", "zstd"};

struct tree_entry {
  std::string path;  // "." for the root
  bool is_dir = false;
  std::uint64_t children = 0;  // a directory's
  std::string_view content;    // a file's
  std::string_view digest;     // its SHA-256, 32 bytes, where the tree has digests
  std::array<form, encoding_names.size()> forms;  // bytes empty where none
};

struct tree_read {
  // The root, then each directory before its own entries, siblings in byte
  // order of their names: as tree::walk() visits them.
  std::vector<tree_entry> entries;
  // Bytes from the variable to the end of the last one it leads to.
  std::uint64_t size = 0;
  bool marked = false;  // it carries the mark (layout/table.hpp)
  bool live = false;
  gen::live_description description;  // a live tree's
  // Where the files' contents and forms lie in the region: [begin, end).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> contents;
};

// The tree whose variable lies at `at` in `region`, in `order`. Fails, the
// failure's path the tree's path where a fault lies (empty for the tree as
// a whole), when it is not a whole tree. Adds to `cost` the bytes that it
// read, whether it succeeds or not: no more than the region's size.
[[nodiscard]] gen::status read_tree(std::string_view region, std::uint64_t at,
                                    gen::byte_order order, tree_read& out, std::uint64_t& cost);

}  // namespace builtin_tree::inspect

#endif  // BUILTIN_TREE_INSPECT_TREE_READER_HPP
