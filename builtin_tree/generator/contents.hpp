// How each file's content is laid out, in the object's section and in a
// shard's contents alike: at a 16-byte boundary, for data of a fixed layout,
// after the file's digest where the tree has digests, and followed by a 0
// byte, so that C APIs may take it as a string as it lies.
#ifndef BUILTIN_TREE_GENERATOR_CONTENTS_HPP
#define BUILTIN_TREE_GENERATOR_CONTENTS_HPP

#include <cstdint>
#include <string>

#include "digest/digest.hpp"
#include "failure.hpp"
#include "platform/platform.hpp"

namespace builtin_tree::gen {

constexpr std::uint64_t content_alignment = 16;

// Pads `out` to the next content boundary counted from `origin`.
[[nodiscard]] status align_content(platform::output_file& out, std::uint64_t origin);

// The most bytes that append_content() adds for a content of `size` bytes.
[[nodiscard]] constexpr std::uint64_t content_room(std::uint64_t size, digest_kind digest) {
  return content_alignment - 1 + digest_size(digest) + size + 1;
}

// Appends the `info.size` bytes of `file`, found at `path`, to `out` at the
// next content boundary from `origin`, after their digest of kind `digest`
// if any, and a 0 byte after them; `content_at` is where in `out` the
// content starts, its digest just before it. A digest leaves a boundary a
// boundary.
[[nodiscard]] status append_content(platform::output_file& out, std::uint64_t origin,
                                    digest_kind digest, const platform::handle& file,
                                    const std::string& path, const platform::file_info& info,
                                    std::uint64_t& content_at);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_GENERATOR_CONTENTS_HPP
