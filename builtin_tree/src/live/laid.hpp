// Entries laid out in memory one at a time, as the generator lays a tree's
// out (layout/table.cpp): a live tree's files and directories, each where a
// call that read it put it, for the rest of the program.
#ifndef BUILTIN_TREE_SRC_LIVE_LAID_HPP
#define BUILTIN_TREE_SRC_LIVE_LAID_HPP

#include <builtin_tree/tree.hpp>

#include <cstddef>
#include <span>
#include <string_view>

namespace builtin_tree::live {

// Memory taken in chunks and never given back, as what a call returned
// points into it for the rest of the program. Not for two threads at once.
class arena {
 public:
  // `size` bytes at a multiple of 16 from the start of memory.
  [[nodiscard]] char* take(std::size_t size);

 private:
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

// A file's entry named `name`, followed by `digest` (empty where the tree
// has none), `content` and a 0 byte, at a multiple of 16, then the name.
[[nodiscard]] const entry* lay_file(arena& memory, std::string_view name, std::string_view content,
                                    std::string_view digest);

// A directory's entry named `name`, followed by its children's entries,
// each one like `children`'s (an entry that lay_file() or lay_dir() gave),
// and pointing at the same content or listing.
[[nodiscard]] const entry* lay_dir(arena& memory, std::string_view name,
                                   std::span<const entry* const> children);

}  // namespace builtin_tree::live

#endif  // BUILTIN_TREE_SRC_LIVE_LAID_HPP
