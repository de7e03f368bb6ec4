#include "contents.hpp"

#include <memory>
#include <string_view>

namespace builtin_tree::gen {

static_assert(digest_size(digest_kind::sha256) % content_alignment == 0,
              "a digest before a content keeps it at a boundary");

status align_content(platform::output_file& out, std::uint64_t origin) {
  const std::uint64_t used = (out.position() - origin) % content_alignment;
  return out.write(std::string((content_alignment - used) % content_alignment, '\0'));
}

namespace {

// The content itself, with its digest written at `digest_at` where it has one.
status copy_content(platform::output_file& out, digest_kind digest, std::uint64_t digest_at,
                    const platform::handle& file, const std::string& path,
                    const platform::file_info& info) {
  if (digest == digest_kind::none) return out.copy(file, path, info);
  // The digest's place first, filled in once the content has passed.
  if (status s = out.write(std::string(digest_size(digest), '\0'))) return s;
  const std::unique_ptr<hasher> hash = make_sha256();
  if (!hash) return no_sha256(path);
  if (status s = out.copy(file, path, info, [&](std::string_view bytes) { hash->add(bytes); })) {
    return s;
  }
  std::string bytes;
  if (!hash->finish(bytes)) return failure{path, "could not be digested: OpenSSL failed"};
  return out.write_at(digest_at, bytes);
}

}  // namespace

status content_appender::append(const platform::handle& file, const std::string& path,
                                const platform::file_info& info, std::uint64_t& content_at) {
  if (digest_ == digest_kind::none && info.size == 0 && zero_at_boundary_ &&
      *zero_at_boundary_ + 1 == out_.position()) {
    content_at = *zero_at_boundary_;
    // Nothing, unless the file has grown since the walk.
    return out_.copy(file, path, info);
  }
  if (status s = align_content(out_, origin_)) return s;
  const std::uint64_t digest_at = out_.position();
  content_at = digest_at + digest_size(digest_);
  if (status s = copy_content(out_, digest_, digest_at, file, path, info)) return s;
  const std::uint64_t zero_at = out_.position();
  zero_at_boundary_.reset();
  if ((zero_at - origin_) % content_alignment == 0) zero_at_boundary_ = zero_at;
  // Where the content does not end at a boundary, this byte is the first of
  // the padding that would follow it anyway.
  return out_.write(std::string_view("\0", 1));
}

}  // namespace builtin_tree::gen
