#include "contents.hpp"

#include <array>
#include <memory>
#include <string_view>

#include "bytes.hpp"

namespace builtin_tree::gen {

static_assert(digest_size(digest_kind::sha256) % content_alignment == 0 &&
                  form_record_size(digest_kind::none) % content_alignment == 0 &&
                  form_record_size(digest_kind::sha256) % content_alignment == 0,
              "a digest before a content, and the records of its forms, keep it at a boundary");

status align_content(platform::output_file& out, std::uint64_t origin) {
  return out.write(std::string(content_padding(out.position() - origin), '\0'));
}

namespace {

// A content smaller than this, of a size that another has, is read whole
// to be compared, and laid out from what was read.
constexpr std::uint64_t read_whole_below = std::uint64_t{64} << 10U;

status copy_from(platform::output_file& out, const content_source& from,
                 const std::function<void(std::string_view)>& seen = {}) {
  if (from.bytes == nullptr) return out.copy(from.file, from.path, from.info, seen);
  if (seen) seen(*from.bytes);
  return out.write(*from.bytes);
}

// The content itself, with its digest written at `digest_at` where it has
// one, and its compressed forms into `compressed`, each where asked.
status copy_content(platform::output_file& out, content_form form, std::uint64_t digest_at,
                    const content_source& from,
                    std::array<std::string, all_encodings.size()>& compressed) {
  const std::string& path = from.path;
  if (form.digest == digest_kind::none && form.encodings == 0) return copy_from(out, from);
  std::unique_ptr<hasher> hash;
  if (form.digest != digest_kind::none) {
    hash = make_sha256();
    if (!hash) return no_sha256(path);
    // The digest's place first, filled in once the content has passed.
    if (status s = out.write(std::string(digest_size(form.digest), '\0'))) return s;
  }
  std::array<std::unique_ptr<compressor>, all_encodings.size()> compressors;
  for (const encoding e : all_encodings) {
    if ((form.encodings & bit_of(e)) == 0) continue;
    auto& made = compressors.at(static_cast<std::size_t>(e));
    made = make_compressor(e, from.info.size);
    if (!made) return no_compressor(e, path);
  }
  const auto seen = [&](std::string_view bytes) {
    if (hash) hash->add(bytes);
    for (const auto& c : compressors) {
      if (c) c->add(bytes);
    }
  };
  if (status s = copy_from(out, from, seen)) return s;
  for (const encoding e : all_encodings) {
    const auto i = static_cast<std::size_t>(e);
    if (compressors.at(i) && !compressors.at(i)->finish(compressed.at(i))) {
      return failure{path, "could not be compressed: the library of " +
                               std::string(encoding_name(e)) + " failed"};
    }
  }
  if (!hash) return std::nullopt;
  std::string bytes;
  if (status s = finish_digest(*hash, path, bytes)) return s;
  return out.write_at(digest_at, bytes);
}

}  // namespace

status content_appender::append(const platform::handle& file, const std::string& path,
                                const platform::file_info& info, placement& placed) {
  // A file that turns out to hold another number of bytes than its size is
  // laid out as it is copied, which tells why.
  const content_source from_file{file, path, info, nullptr};
  bool other_size = false;
  const bool read_whole = same_.has(info.size) && info.size < read_whole_below;
  if (read_whole) {
    // One byte more than the file had, to see it grown.
    std::size_t got = 0;
    read_.resize(static_cast<std::size_t>(info.size) + 1);
    if (status s = platform::read_at(file, path, read_.data(), read_.size(), 0, got)) return s;
    if (got != info.size) return lay_out(from_file, placed);
    read_.pop_back();
  }
  const auto next = [&](std::uint64_t at, char* into, std::size_t size) -> status {
    if (read_whole) {
      read_.copy(into, size, static_cast<std::size_t>(at));
      return std::nullopt;
    }
    std::size_t got = 0;
    if (status s = platform::read_at(file, path, into, size, at, got)) return s;
    other_size = got != size;
    return other_size ? status{failure{path, std::string(changed_while_read)}} : std::nullopt;
  };
  const auto laid = [&](std::uint64_t at, char* into, std::size_t size) {
    return out_.read(at, into, size);
  };
  std::optional<std::uint64_t> found;
  std::optional<std::uint64_t> hash;
  if (status s = same_.find(info.size, next, laid, found, hash)) {
    return other_size ? lay_out(from_file, placed) : s;
  }
  if (found) {
    if (!read_whole) {
      // Unless the file has grown since the walk.
      char more = 0;
      std::size_t got = 0;
      if (status s = platform::read_at(file, path, &more, 1, info.size, got)) return s;
      if (got != 0) return lay_out(from_file, placed);
    }
    placed = laid_.at(*found);
    return std::nullopt;
  }
  if (status s = lay_out({file, path, info, read_whole ? &read_ : nullptr}, placed)) return s;
  same_.remember(info.size, placed.offset, hash);
  laid_.emplace(placed.offset, placed);
  return std::nullopt;
}

status content_appender::lay_out(const content_source& from, placement& placed) {
  const platform::file_info& info = from.info;
  placed.encoded = 0;
  if (form_.digest == digest_kind::none && info.size == 0 && zero_at_boundary_ &&
      *zero_at_boundary_ + 1 == out_.position()) {
    placed.offset = *zero_at_boundary_;
    placed.end = out_.position();
    // Nothing, unless the file has grown since the walk.
    return copy_from(out_, from);
  }
  if (status s = align_content(out_, origin_)) return s;
  const std::uint64_t digest_at = out_.position();
  const std::uint64_t content_at = digest_at + digest_size(form_.digest);
  placed.offset = content_at;
  std::array<std::string, all_encodings.size()> compressed;
  if (status s = copy_content(out_, form_, digest_at, from, compressed)) return s;
  const std::uint64_t zero_at = out_.position();
  zero_at_boundary_.reset();
  if ((zero_at - origin_) % content_alignment == 0) zero_at_boundary_ = zero_at;
  // Where the content does not end at a boundary, this byte is the first of
  // the padding that would follow it anyway.
  if (status s = out_.write(std::string_view("\0", 1))) return s;
  if (status s = append_forms(content_at, info.size, compressed, from.path, placed)) return s;
  placed.end = out_.position();
  return std::nullopt;
}

status content_appender::append_forms(std::uint64_t content_at, std::uint64_t size,
                                      std::array<std::string, all_encodings.size()>& compressed,
                                      const std::string& path, placement& placed) {
  std::uint64_t kept = 0;
  for (const encoding e : all_encodings) {
    const std::string& form = compressed.at(static_cast<std::size_t>(e));
    if (!form.empty() && form.size() < size) {
      placed.encoded |= bit_of(e);
      ++kept;
    }
  }
  if (kept == 0) return std::nullopt;
  if (status s = align_content(out_, origin_)) return s;
  std::string records;
  std::string forms;
  std::uint64_t form_at = out_.position() + kept * form_record_size(form_.digest);
  for (const encoding e : all_encodings) {
    if ((placed.encoded & bit_of(e)) == 0) continue;
    const std::string& form = compressed.at(static_cast<std::size_t>(e));
    byte_writer record(records, byte_order::little);
    record.u64(form_at - content_at);
    record.u64(form.size());
    std::string digest;
    if (status s = digest_of(form_.digest, form, path, digest)) return s;
    record.bytes(digest);
    forms.append(form).append(content_padding(form.size()), '\0');
    form_at += form.size() + content_padding(form.size());
  }
  if (status s = out_.write(records)) return s;
  return out_.write(forms);
}

}  // namespace builtin_tree::gen
