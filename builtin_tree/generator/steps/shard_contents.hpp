// Lays the shards' contents into the object of a tree laid in by steps, one
// shard after another. Each shard lays each distinct content in once; across
// shards, a block (a content with its digest before it and its forms after
// it) that holds the bytes of a block laid in from an earlier shard is left
// out, and its files refer to that one. The blocks are grouped by size, and
// only those of a size that an earlier one has are read again, hashed, and
// compared byte for byte. Each object step decides this anew from the shards
// as they are, so that no shard refers to another's contents.
#ifndef BUILTIN_TREE_GENERATOR_STEPS_SHARD_CONTENTS_HPP
#define BUILTIN_TREE_GENERATOR_STEPS_SHARD_CONTENTS_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "layout/digest/digest.hpp"
#include "layout/same_contents.hpp"
#include "tree_object.hpp"
#include "walk/failure.hpp"
#include "walk/scan.hpp"

namespace builtin_tree::gen {

// A file as its shard's index places it: its content at `offset` in the
// shard's contents, and its block's end.
struct shard_file {
  std::uint64_t offset = 0;
  std::uint64_t end = 0;
  node* file = nullptr;
};

class shard_contents {
 public:
  shard_contents(object_writer& object, digest_kind digest)
      : object_(object), digest_size_(digest_size(digest)) {}

  // Lays in the contents at `contents_path`, of `contents_size` bytes,
  // which `index_path` places `files` in, at the section's next content
  // boundary, and sets each file's offset to where its content lies in the
  // section.
  [[nodiscard]] status add(const std::string& contents_path, std::uint64_t contents_size,
                           const std::string& index_path, const std::vector<shard_file>& files);

 private:
  object_writer& object_;
  std::uint64_t digest_size_;
  same_contents same_;
};

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_GENERATOR_STEPS_SHARD_CONTENTS_HPP
