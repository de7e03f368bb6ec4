// How each file's content is laid out, in the object's section and in a
// shard's contents alike: at a 16-byte boundary, for data of a fixed layout,
// after the file's digest where the tree has digests, and followed by a 0
// byte, so that C APIs may take it as a string as it lies.
#ifndef BUILTIN_TREE_GENERATOR_CONTENTS_HPP
#define BUILTIN_TREE_GENERATOR_CONTENTS_HPP

#include <cstdint>
#include <optional>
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

// Appends contents to `out` one after another, each at the next content
// boundary from `origin`.
class content_appender {
 public:
  content_appender(platform::output_file& out, std::uint64_t origin, digest_kind digest)
      : out_(out), origin_(origin), digest_(digest) {}

  // Appends the `info.size` bytes of `file`, found at `path`, after their
  // digest if any, and a 0 byte after them; `content_at` is where in `out`
  // the content starts, its digest just before it. A digest leaves a
  // boundary a boundary. An empty content without a digest that comes
  // right after a 0 byte at a boundary lies there, and adds nothing: the
  // empty files of a directory share one.
  [[nodiscard]] status append(const platform::handle& file, const std::string& path,
                              const platform::file_info& info, std::uint64_t& content_at);

 private:
  platform::output_file& out_;
  std::uint64_t origin_;
  digest_kind digest_;
  // Where the last content's 0 byte lies, when at a boundary.
  std::optional<std::uint64_t> zero_at_boundary_;
};

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_GENERATOR_CONTENTS_HPP
