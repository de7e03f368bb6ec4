// How each file's content is laid out, in the object's section and in a
// shard's contents alike: at a 16-byte boundary, for data of a fixed layout,
// after the file's digest where the tree has digests, and followed by a 0
// byte, so that C APIs may take it as a string as it lies. Where the tree
// has compressed forms, those of a file that are smaller than it follow, at
// the next boundary after the 0 byte: first a record of each, in the order
// of the encodings, then the forms, each at a boundary. A record is the
// offset from the content to the form and the form's size, 64-bit little
// endian on every target, so that a shard needs no target, and the form's
// digest where the tree has digests.
#ifndef BUILTIN_TREE_LAYOUT_CONTENTS_HPP
#define BUILTIN_TREE_LAYOUT_CONTENTS_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "compress/compress.hpp"
#include "digest/digest.hpp"
#include "same_contents.hpp"
#include "walk/failure.hpp"
#include "walk/platform/platform.hpp"
#include "walk/scan.hpp"

namespace builtin_tree::gen {

constexpr std::uint64_t content_alignment = 16;

// The bytes that take `used` bytes on to the next content boundary.
[[nodiscard]] constexpr std::uint64_t content_padding(std::uint64_t used) {
  return (content_alignment - used % content_alignment) % content_alignment;
}

// What a tree lays in beside each content.
struct content_form {
  digest_kind digest = digest_kind::none;
  encoding_set encodings = 0;
};

// The bytes of one compressed form's record.
[[nodiscard]] constexpr std::uint64_t form_record_size(digest_kind digest) {
  return 16 + digest_size(digest);
}

// Pads `out` to the next content boundary counted from `origin`.
[[nodiscard]] status align_content(platform::output_file& out, std::uint64_t origin);

// The most bytes that append_content() adds for a content of `size` bytes:
// each compressed form is smaller than the content.
[[nodiscard]] constexpr std::uint64_t content_room(std::uint64_t size, content_form form) {
  std::uint64_t room = content_alignment - 1 + digest_size(form.digest) + size + 1;
  // The records start at a boundary, and each form is padded to one.
  if (form.encodings != 0) room += content_alignment - 1;
  for (const encoding e : all_encodings) {
    if ((form.encodings & bit_of(e)) != 0) {
      room += content_alignment - 1 + form_record_size(form.digest) + size;
    }
  }
  return room;
}

// Where a content comes from: the file, or the bytes that were read of it.
struct content_source {
  const platform::handle& file;
  const std::string& path;
  const platform::file_info& info;
  const std::string* bytes;
};

// Appends contents to `out` one after another, each at the next content
// boundary from `origin`, each distinct content once.
class content_appender {
 public:
  content_appender(platform::output_file& out, std::uint64_t origin, content_form form)
      : out_(out), origin_(origin), form_(form) {}

  // Appends the `info.size` bytes of `file`, found at `path`, after their
  // digest if any, and a 0 byte after them, then their compressed forms;
  // `placed` says where in `out` the content starts, its digest just
  // before it, and which forms follow. A digest leaves a boundary a
  // boundary. An empty content without a digest that comes right after a 0
  // byte at a boundary lies there, and adds nothing. No form of an empty
  // content is smaller. A content that holds the bytes of one appended
  // before adds nothing either: it is placed where that one is, digest,
  // forms and all, which are the same for the same bytes.
  [[nodiscard]] status append(const platform::handle& file, const std::string& path,
                              const platform::file_info& info, placement& placed);

 private:
  // append(), for a content that holds bytes that none before held.
  [[nodiscard]] status lay_out(const content_source& from, placement& placed);
  // The forms of `compressed` smaller than `size` bytes, after the content
  // at `content_at`.
  [[nodiscard]] status append_forms(std::uint64_t content_at, std::uint64_t size,
                                    std::array<std::string, all_encodings.size()>& compressed,
                                    const std::string& path, placement& placed);

  platform::output_file& out_;
  std::uint64_t origin_;
  content_form form_;
  // Where the last content's 0 byte lies, when at a boundary.
  std::optional<std::uint64_t> zero_at_boundary_;
  // The contents laid out, by where they start.
  same_contents same_;
  std::unordered_map<std::uint64_t, placement> laid_;
  // A small content's bytes, read whole to be compared.
  std::string read_;
};

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_LAYOUT_CONTENTS_HPP
