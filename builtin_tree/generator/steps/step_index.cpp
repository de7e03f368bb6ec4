/*
 * Writes and reads the records of a step's index, and turns the index and contents of an earlier
 * run into a lookup of compressed forms. The writers and readers go in pairs, so their fields must
 * stay in the same order. earlier_contents checks the whole index when it is constructed and keeps
 * the contents open; find() then reads from that handle at the offsets load() accepted. Offsets
 * count from the origin, which read() adds back.
 */
#include "step_index.hpp"

#include <bit>

#include "layout/bytes.hpp"

namespace builtin_tree::gen {

void add_index_head(std::string& out, content_form form, std::uint64_t contents_size,
                    std::uint64_t origin) {
  add_record(out, index_kind);
  add_record(out, digest_name(form.digest));
  for (const encoding e : all_encodings) {
    // An encoding that was not made still gets an empty record, because read_index_head() expects
    // one for each encoding.
    add_record(out, (form.encodings & bit_of(e)) != 0 ? maker_of(e) : std::string());
  }
  add_record(out, contents_size);
  add_record(out, origin);
}

// The caller must have taken the kind record already, as load() does before it calls this.
bool read_index_head(record_reader& in, index_head& out) {
  std::string_view digest;
  if (!in.next(digest) || !digest_named(digest, out.digest)) return false;
  for (std::string& maker : out.makers) {
    std::string_view named;
    if (!in.next(named)) return false;
    maker = named;
  }
  return in.next(out.contents_size) && in.next(out.origin);
}

void add_index_entry(std::string& out, const index_entry& e) {
  add_record(out, e.tree_path);
  add_record(out, e.source);
  add_record(out, e.size);
  add_record(out, e.offset);
  add_record(out, e.end);
  add_record(out, e.encoded);
}

bool read_index_entry(record_reader& in, index_entry& out) {
  // Failing here may just be the end of the records, so the reader is not told to refuse; failing
  // in a later field means an entry cut short.
  if (!in.next(out.tree_path)) return false;
  if (in.next(out.source) && in.next(out.size) && in.next(out.offset) && in.next(out.end) &&
      in.next(out.encoded)) {
    return true;
  }
  in.refuse();
  return false;
}

status open_step_file(const std::string& path, platform::handle& out, platform::file_info& info) {
  const std::size_t slash = path.find_last_of('/');
  platform::handle dir;
  // The slash is kept, so that a file directly under the root opens "/" and not an empty path.
  if (status s = platform::open_directory(
          slash == std::string::npos ? "." : path.substr(0, slash + 1), dir)) {
    return s;
  }
  platform::kind found = platform::kind::file;
  // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
  return platform::open_file(dir, path.substr(slash + 1), path, out, info, found);
}

earlier_contents::earlier_contents(const std::string& index, std::string contents)
    : contents_path_(std::move(contents)) {
  if (!load(index)) {
    // load() may have failed after taking in some entries; with none left, find() leaves the forms
    // unset.
    files_.clear();
    contents_ = platform::handle();
  }
}

bool earlier_contents::read(std::uint64_t at, std::uint64_t size, std::string& out) {
  out.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  // A status holds a failure when true, hence the negation; a short read counts as a failure too.
  return !platform::read_at(contents_, contents_path_, out.data(), out.size(), origin_ + at, got) &&
         got == size;
}

bool earlier_contents::load(const std::string& index_path) {
  platform::handle index_file;
  platform::file_info index_info;
  std::string bytes;
  if (open_step_file(index_path, index_file, index_info) || !index_file.is_open()) return false;
  bytes.resize(static_cast<std::size_t>(index_info.size));
  std::size_t got = 0;
  if (platform::read_at(index_file, index_path, bytes.data(), bytes.size(), 0, got) ||
      got != bytes.size()) {
    return false;
  }
  record_reader in(bytes);
  std::string_view kind;
  index_head head;
  if (!in.next(kind) || kind != index_kind || !read_index_head(in, head)) return false;
  for (const encoding e : all_encodings) {
    const std::string& then = head.makers.at(static_cast<std::size_t>(e));
    // An encoding the last run did not make has an empty maker and must not count as the same.
    if (!then.empty() && then == maker_of(e)) same_makers_ |= bit_of(e);
  }
  platform::file_info info;
  if (open_step_file(contents_path_, contents_, info) || !contents_.is_open() ||
      info.size != head.contents_size || head.origin > info.size) {
    return false;
  }
  origin_ = head.origin;
  room_ = info.size - origin_;
  // Forms by a different maker are still checked below, though find() won't hand them out.
  encoding_set made = 0;
  for (const encoding e : all_encodings) {
    if (!head.makers.at(static_cast<std::size_t>(e)).empty()) made |= bit_of(e);
  }
  const std::uint64_t record_size = form_record_size(head.digest);
  index_entry e;
  while (read_index_entry(in, e)) {
    file f{e.size, e.offset, e.encoded, {}};
    // The content, its 0 byte, and its forms' records at the next boundary,
    // then its forms, all before its end.
    if (e.end > room_ || e.offset >= e.end || e.size >= e.end - e.offset ||
        (e.encoded & ~std::uint64_t{made}) != 0) {
      return false;
    }
    const std::uint64_t records_at = e.offset + e.size + 1 + content_padding(e.offset + e.size + 1);
    // The check against `made` bounds this count, so its product with the record size stays small.
    const auto kept = static_cast<std::uint64_t>(std::popcount(e.encoded));
    // A content without forms may end the contents with its 0 byte.
    if (kept != 0 && (records_at > e.end || kept * record_size > e.end - records_at)) {
      return false;
    }
    std::string records;
    if (kept != 0 && !read(records_at, kept * record_size, records)) return false;
    std::size_t record = 0;
    for (const encoding enc : all_encodings) {
      // Records exist just for the encodings kept: if only the second is set, its record is number
      // 0.
      if ((e.encoded & bit_of(enc)) == 0) continue;
      const byte_reader r(records, byte_order::little);
      const std::uint64_t from_content = r.u64(record * record_size).value_or(0);
      const std::uint64_t size = r.u64(record * record_size + 8).value_or(0);
      ++record;
      // A form lies after the records, at a boundary, and is smaller than
      // its content.
      if (from_content == 0 || from_content > e.end - e.offset) return false;
      // The record counts from the content's start; adding the content's offset makes it count
      // from the origin, as read() needs.
      const std::uint64_t at = e.offset + from_content;
      if (at < records_at + kept * record_size || at % content_alignment != 0 || size == 0 ||
          size >= e.size || size > e.end - at) {
        return false;
      }
      f.forms.at(static_cast<std::size_t>(enc)) = {at, size};
    }
    // A source listed twice makes the whole index unusable.
    if (!files_.try_emplace(std::string(e.source), f).second) return false;
  }
  return in.ok();
}

void earlier_contents::find(const std::string& path, std::string_view content,
                            std::array<std::optional<std::string>, all_encodings.size()>& forms) {
  const auto it = files_.find(path);
  if (it == files_.end() || same_makers_ == 0) return;
  const file& f = it->second;
  std::string then;
  // Equal sizes are checked first, which spares reading contents that cannot match.
  if (f.size != content.size() || !read(f.offset, f.size, then) || then != content) return;
  for (const encoding e : all_encodings) {
    if ((same_makers_ & bit_of(e)) == 0) continue;
    const auto i = static_cast<std::size_t>(e);
    std::string form;
    if ((f.encoded & bit_of(e)) != 0 && !read(f.forms.at(i).first, f.forms.at(i).second, form)) {
      return;
    }
    // An encoding tried by the same maker but not kept yields an empty string, unlike one left
    // unset because its maker differs.
    forms.at(i) = std::move(form);
  }
}

}  // namespace builtin_tree::gen
