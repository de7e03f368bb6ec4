#include "shard_contents.hpp"

#include <algorithm>
#include <optional>

#include "step_index.hpp"
#include "steps.hpp"
#include "walk/platform/platform.hpp"

namespace builtin_tree::gen {

namespace {

// A block of a shard's contents, from `start` to `end`, which the files
// that start there refer to: a content after its digest, then its forms;
// or, within another, the empty content that shares the 0 byte of the one
// before. It takes the section's bytes from `at`.
struct block {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t at = 0;
  std::size_t within = 0;  // the block it lies in, or its own index
  bool earlier = false;    // laid in by an earlier shard: left out if outer
  std::optional<std::uint64_t> hash;
};

// The blocks that `files` start, in order.
std::vector<block> blocks_of(const std::vector<shard_file>& files, std::uint64_t digest_size) {
  std::vector<block> all;
  all.reserve(files.size());
  for (const shard_file& f : files) all.push_back({f.offset - digest_size, f.end, 0, 0, false, {}});
  std::sort(all.begin(), all.end(), [](const block& a, const block& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
  std::vector<block> out;
  std::size_t outer = 0;
  for (const block& b : all) {
    if (!out.empty() && b.start == out.back().start) continue;
    if (out.empty() || b.start >= out[outer].end) outer = out.size();
    out.push_back(b);
    out.back().within = outer;
  }
  return out;
}

// The block that starts at `start`.
const block& block_at(const std::vector<block>& blocks, std::uint64_t start) {
  return *std::lower_bound(blocks.begin(), blocks.end(), start,
                           [](const block& b, std::uint64_t s) { return b.start < s; });
}

}  // namespace

status shard_contents::add(const std::string& contents_path, std::uint64_t contents_size,
                           const std::string& index_path, const std::vector<shard_file>& files) {
  platform::handle contents;
  platform::file_info info;
  if (status s = open_step_file(contents_path, contents, info)) return s;
  if (!contents.is_open() || info.size != contents_size) return malformed(contents_path);
  for (const shard_file& f : files) {
    if (f.offset < digest_size_ || f.end <= f.offset || f.end - f.offset <= f.file->size ||
        f.end > info.size) {
      return malformed(index_path);
    }
  }
  if (status s = object_.align()) return s;
  const std::uint64_t shard_at = object_.size();

  // Which blocks an earlier shard laid in already.
  std::vector<block> blocks = blocks_of(files, digest_size_);
  for (const shard_file& f : files) {
    const block& b = block_at(blocks, f.offset - digest_size_);
    if (b.end != f.end || f.end > blocks[b.within].end) return malformed(index_path);
  }
  // The blocks are read in order, many small ones at a time.
  read_ahead from_shard(
      [&](std::uint64_t at, char* into, std::size_t size) -> status {
        std::size_t got = 0;
        if (status s = platform::read_at(contents, contents_path, into, size, at, got)) return s;
        return got == size ? std::nullopt : status{malformed(contents_path)};
      },
      info.size);
  const auto next = [&](std::uint64_t start) {
    return [&, start](std::uint64_t at, char* into, std::size_t size) {
      return from_shard(start + at, into, size);
    };
  };
  read_ahead from_section(
      [&](std::uint64_t at, char* into, std::size_t size) { return object_.read(at, into, size); },
      shard_at);
  const auto laid = [&](std::uint64_t place, std::uint64_t at, char* into, std::size_t size) {
    return from_section(place + at, into, size);
  };
  // The outer blocks first: one left out takes its padding with it, up to
  // the next outer block. Then those within them, which stay where they lie
  // unless an earlier shard laid the same bytes in.
  const auto next_outer = [&](std::size_t i) {
    while (++i < blocks.size() && blocks[i].within != i) {
    }
    return i < blocks.size() ? blocks[i].start : info.size;
  };
  std::uint64_t left_out = 0;
  for (const bool outer : {true, false}) {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      block& b = blocks[i];
      if ((b.within == i) != outer) continue;
      std::optional<std::uint64_t> earlier;
      if (status s = same_.find(b.end - b.start, next(b.start), laid, earlier, b.hash)) return s;
      if (earlier) {
        b.at = *earlier;
        b.earlier = true;
        if (outer) left_out += next_outer(i) - b.start;
      } else if (outer) {
        b.at = shard_at + b.start - left_out;
      } else {
        const block& container = blocks[b.within];
        b.at = container.at + b.start - container.start;
      }
    }
  }

  if (status s = object_.check_room(info.size - left_out)) return s;
  if (left_out == 0) {
    if (status s = object_.out().copy(contents, contents_path, info)) return s;
  } else {
    // The bytes from each outer block laid in up to the next left out.
    std::string buffer;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (blocks[i].within != i || blocks[i].earlier) continue;
      const std::uint64_t from = blocks[i].start;
      while (i + 1 < blocks.size() && (blocks[i + 1].within != i + 1 || !blocks[i + 1].earlier)) {
        ++i;
      }
      const std::uint64_t to = i + 1 < blocks.size() ? blocks[i + 1].start : info.size;
      for (std::uint64_t at = from; at < to;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(to - at, 1U << 20U));
        buffer.resize(n);
        if (status s = next(0)(at, buffer.data(), n)) return s;
        if (status s = object_.out().write(buffer)) return s;
        at += n;
      }
    }
  }
  // Those that no earlier shard laid in, for the shards after it.
  for (const block& b : blocks) {
    if (!b.earlier) same_.remember(b.end - b.start, b.at, b.hash);
  }
  for (const shard_file& f : files) {
    const block& b = block_at(blocks, f.offset - digest_size_);
    f.file->offset = b.at + f.offset - b.start;
  }
  return std::nullopt;
}

}  // namespace builtin_tree::gen
