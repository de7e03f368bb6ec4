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

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compress/compress.hpp"
#include "compress/pool.hpp"
#include "compress/progress.hpp"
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

// Forms that an earlier run made, found by the content that they are the
// forms of, which an appender takes rather than make them again.
class earlier_forms {
 public:
  earlier_forms() = default;
  earlier_forms(const earlier_forms&) = delete;
  earlier_forms& operator=(const earlier_forms&) = delete;
  virtual ~earlier_forms() = default;

  // For the file at `path` that holds `content`, the form in each encoding
  // that an earlier run made of exactly those bytes, as this run makes it
  // (the same library, version and settings): empty where that form was
  // not smaller; none where no such form is known.
  virtual void find(const std::string& path, std::string_view content,
                    std::array<std::optional<std::string>, all_encodings.size()>& forms) = 0;
};

// How an appender makes the compressed forms: on `threads` at once (at
// least one), taking what `earlier` holds, if set, and saying how far it
// has come on standard error while it takes long, naming `what`.
struct form_making {
  unsigned threads = 1;
  earlier_forms* earlier = nullptr;
  std::string what;
};

// Where a content comes from: the file, or the bytes that were read of it.
struct content_source {
  const platform::handle& file;
  const std::string& path;
  const platform::file_info& info;
  const std::string* bytes;
};

// Appends contents to `out` one after another, each at the next content
// boundary from `origin`, each distinct content once. Where the tree has
// compressed forms, each file is read whole, and its forms made while the
// next files are read; it is written once they are made, in the order of
// the files, so that the bytes are the same on any number of threads.
class content_appender {
 public:
  content_appender(platform::output_file& out, std::uint64_t origin, content_form form,
                   form_making making = {});
  content_appender(const content_appender&) = delete;
  content_appender& operator=(const content_appender&) = delete;
  ~content_appender();

  // Takes the `info.size` bytes of `file`, found at `path`, to be appended
  // after their digest if any, and a 0 byte after them, then their
  // compressed forms. A digest leaves a boundary a boundary. An empty
  // content without a digest that comes right after a 0 byte at a boundary
  // lies there, and adds nothing. No form of an empty content is smaller. A
  // content that holds the bytes of one taken before adds nothing either:
  // it is placed where that one is, digest, forms and all, which are the
  // same for the same bytes.
  [[nodiscard]] status append(const platform::handle& file, const std::string& path,
                              const platform::file_info& info);
  // The most bytes that the contents taken and not yet written will add.
  [[nodiscard]] std::uint64_t pending_room() const { return pending_room_; }
  // Writes every content taken.
  [[nodiscard]] status finish();
  // Where in `out` each content taken starts, its digest just before it,
  // and which forms follow it, in the order they were taken: complete once
  // finish() is done.
  [[nodiscard]] const std::vector<placement>& placements() const { return placed_; }

 private:
  struct entry;

  // append() for a tree with forms, of a content that none before held,
  // read whole into read_, of the file at `path` taken as `number`.
  [[nodiscard]] status take(const std::string& path, std::size_t number);
  // append() for a tree without forms, of a content that none before held.
  [[nodiscard]] status lay_out(const content_source& from, placement& placed);
  // A content and its forms, made.
  [[nodiscard]] status write(entry& e);
  // The entries at the head that are made, written; with `all`, every one,
  // each once made; else until what is held is within bounds.
  [[nodiscard]] status write_made(bool all);
  // Reads `size` bytes from `at` of the content of the file taken as
  // `number`: from memory while it is held, else from `out`.
  [[nodiscard]] status read_taken(std::uint64_t number, std::uint64_t at, char* into,
                                  std::size_t size);
  // The forms of `compressed` smaller than `size` bytes, after the content
  // at `content_at`.
  [[nodiscard]] status append_forms(std::uint64_t content_at, std::uint64_t size,
                                    std::array<std::string, all_encodings.size()>& compressed,
                                    const std::string& path, placement& placed);

  platform::output_file& out_;
  std::uint64_t origin_;
  content_form form_;
  form_making making_;
  // Where the last content's 0 byte lies, when at a boundary.
  std::optional<std::uint64_t> zero_at_boundary_;
  std::vector<placement> placed_;
  // Where the tree has forms: the contents read and not yet written, in
  // order, and the bytes they hold.
  std::deque<std::unique_ptr<entry>> pending_;
  std::uint64_t pending_bytes_ = 0;
  std::uint64_t pending_room_ = 0;
  // The contents taken, by the number of the first file that held each,
  // and the files that held one of them again, each with that number.
  same_contents same_;
  std::vector<std::pair<std::size_t, std::size_t>> copies_;
  // The content read whole: with forms, each; else a small one, to be
  // compared.
  std::string read_;
  std::unique_ptr<progress_report> report_;
  std::unique_ptr<progress_clock> clock_;
  // Last, so that its jobs end before what they write to goes.
  std::unique_ptr<work_pool> pool_;
};

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_LAYOUT_CONTENTS_HPP
