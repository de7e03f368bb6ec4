// The parts of the platform layer that are the same on every system, built on
// the rest of it.
#include "platform.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace builtin_tree::gen::platform {

namespace {

// What is pending is written once it is this large; a large file that
// passes through the process does so in pieces of this size.
constexpr std::size_t pending_most = std::size_t{1} << 20U;
// A file smaller than this is read whole into what is pending, in one call;
// a larger one is copied by the system where it can.
constexpr std::uint64_t small_file = std::uint64_t{64} << 10U;

// `s`, a failure of reading `source`, as one of a file of a pseudo file
// system, whose size is not what it holds, where it is one: that is asked
// then only, rather than of every file.
status told_of_pseudo(status s, const handle& file, const std::string& source) {
  if (s && s->path == source && s->reason == changed_while_read) {
    if (const std::string made_up = pseudo_file_system(file); !made_up.empty()) {
      s->reason = "is a file of a pseudo file system (" + made_up +
                  "), whose size is not what it holds; copy it into the tree";
    }
  }
  return s;
}

}  // namespace

status output_file::write(std::string_view bytes) {
  pending_.append(bytes);
  position_ += bytes.size();
  return pending_.size() < pending_most ? std::nullopt : flush();
}

status output_file::write_at(std::uint64_t offset, std::string_view bytes) {
  const std::uint64_t pending_at = position_ - pending_.size();
  if (offset >= pending_at && offset + bytes.size() <= position_) {
    pending_.replace(static_cast<std::size_t>(offset - pending_at), bytes.size(), bytes);
    return std::nullopt;
  }
  if (status s = flush()) return s;
  return write_through(offset, bytes);
}

status output_file::read(std::uint64_t offset, char* into, std::size_t size) {
  if (offset > position_ || size > position_ - offset) {
    return failure{temporary_, "was read past what was written to it"};
  }
  const std::uint64_t pending_at = position_ - pending_.size();
  std::size_t from_file = 0;
  if (offset < pending_at) {
    from_file = static_cast<std::size_t>(std::min<std::uint64_t>(size, pending_at - offset));
    std::size_t got = 0;
    if (status s = read_at(file_, temporary_, into, from_file, offset, got)) return s;
    if (got != from_file) return failure{temporary_, "could not be read back"};
  }
  if (from_file < size) {
    pending_.copy(into + from_file, size - from_file,
                  static_cast<std::size_t>(offset + from_file - pending_at));
  }
  return std::nullopt;
}

status output_file::flush() {
  if (pending_.empty()) return std::nullopt;
  status s = write_through(position_ - pending_.size(), pending_);
  pending_.clear();
  return s;
}

status output_file::copy(const handle& file, const std::string& source, const file_info& info,
                         const std::function<void(std::string_view)>& seen) {
  // A file that holds other bytes than its size says has changed, unless its
  // file system makes it up as it is read.
  return told_of_pseudo(copy_bytes(file, source, info, seen), file, source);
}

status read_content(const handle& file, const std::string& source, const file_info& info,
                    std::string& out) {
  if (info.size >= std::numeric_limits<std::size_t>::max()) {
    return failure{source, "is too large to be held in memory on this machine"};
  }
  // One byte more than the file had, to see it grown.
  const auto size = static_cast<std::size_t>(info.size);
  out.resize(size + 1);
  std::size_t got = 0;
  status s = read_at(file, source, out.data(), size + 1, 0, got);
  out.resize(got == size ? size : 0);
  if (!s && got != size) s = failure{source, std::string(changed_while_read)};
  file_info now;
  if (!s) s = info_of(file, source, now);
  if (!s && now != info) s = failure{source, std::string(changed_while_read)};
  return told_of_pseudo(std::move(s), file, source);
}

status output_file::copy_bytes(const handle& file, const std::string& source, const file_info& info,
                               const std::function<void(std::string_view)>& seen) {
  if (info.size >= small_file) {
    if (status s = flush()) return s;
    return copy_through(file, source, info, seen);
  }
  // One byte more than the file had, to see it grown.
  const std::size_t at = pending_.size();
  const auto size = static_cast<std::size_t>(info.size);
  pending_.resize(at + size + 1);
  std::size_t got = 0;
  status s = read_at(file, source, pending_.data() + at, size + 1, 0, got);
  pending_.resize(at + (got == size ? size : 0));
  if (s) return s;
  if (got != size) return failure{source, std::string(changed_while_read)};
  if (seen) seen(std::string_view(pending_).substr(at));
  position_ += size;
  return pending_.size() < pending_most ? std::nullopt : flush();
}

status output_file::commit(file_time modified) {
  if (status s = flush()) return s;
  return put_in_place(modified);
}

status output_file::same_as_there(bool& same) {
  same = false;
  if (status s = flush()) return s;
  const std::size_t slash = path_.find_last_of('/');
  handle dir;
  handle there;
  file_info info;
  kind found = kind::file;
  if (open_directory(slash == std::string::npos ? "." : path_.substr(0, slash + 1), dir) ||
      open_file(dir, path_.substr(slash + 1), path_, there, info, found) || !there.is_open() ||
      info.size != position_) {
    return std::nullopt;
  }
  std::string& buffer = buffer_for(pending_most);
  const std::size_t half = buffer.size() / 2;
  for (std::uint64_t at = 0; at < position_; at += half) {
    std::size_t got = 0;
    std::size_t got_there = 0;
    if (status s = read_at(file_, temporary_, buffer.data(), half, at, got)) return s;
    if (status s = read_at(there, path_, buffer.data() + half, half, at, got_there)) return s;
    if (got != got_there ||
        std::string_view(buffer).substr(0, got) != std::string_view(buffer).substr(half, got)) {
      return std::nullopt;
    }
    if (got < half) break;
  }
  same = true;
  return std::nullopt;
}

status write_whole(const std::string& path, std::string_view contents, file_time modified) {
  output_file out;
  if (status s = out.create(path)) return s;
  if (status s = out.write(contents)) return s;
  return out.commit(modified);
}

status write_changed(const std::string& path, std::string_view contents, file_time modified,
                     bool& changed) {
  // Made first, so that what may not be replaced is refused before it is
  // read.
  output_file out;
  if (status s = out.create(path)) return s;
  std::string old;
  if (!read_whole(path, old) && old == contents) return std::nullopt;
  changed = true;
  if (status s = out.write(contents)) return s;
  return out.commit(modified);
}

std::string& output_file::buffer_for(std::uint64_t left) {
  const std::uint64_t wanted = left < pending_most ? left : pending_most;
  if (buffer_.size() < wanted) buffer_.resize(static_cast<std::size_t>(wanted));
  return buffer_;
}

bool link_name(std::string_view name) {
  return !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string kind_name(kind k) {
  switch (k) {
    case kind::directory:
      return "a directory";
    case kind::file:
      return "a regular file";
    case kind::symbolic_link:
      return "a symbolic link";
    case kind::fifo:
      return "a FIFO";
    case kind::socket:
      return "a socket";
    case kind::device:
      return "a device";
    case kind::other:
    case kind::unknown:
      break;
  }
  return "a special file";
}

}  // namespace builtin_tree::gen::platform
