/*
 * Looks up contents by size, then hash, then bytes, reading each through a callback in pieces of
 * at most 64 KiB, so no content need be in memory whole. A caller runs find() first and passes the
 * hash it yields on to remember(). The first content of a size is stored unhashed and is hashed
 * only once find() meets another of that size. read_ahead stands apart from this: it serves small
 * reads from one buffered piece.
 */
#include "same_contents.hpp"

#include <algorithm>
#include <string_view>

#include "src/path_hash.hpp"

namespace builtin_tree::gen {

namespace {

// Contents are read in pieces of this size, the same for every content, so
// that equal contents hash alike.
constexpr std::uint64_t piece = std::uint64_t{1} << 16U;

// The last piece may be short: for a size of 70000, 65536 bytes at 0 and 4464 at 65536. `at` must
// not exceed `size`, or the subtraction wraps.
std::size_t piece_at(std::uint64_t size, std::uint64_t at) {
  return static_cast<std::size_t>(std::min(piece, size - at));
}

// The content at `place`, as `laid` reads it, read from its start.
content_reader at_place(const place_reader& laid, std::uint64_t place) {
  // Holds `laid` by reference, so the reader must not outlive it; find() uses each one up within
  // its own call.
  return [&laid, place](std::uint64_t at, char* into, std::size_t size) {
    return laid(place, at, into, size);
  };
}

}  // namespace

status read_ahead::operator()(std::uint64_t at, char* into, std::size_t size) {
  if (at < piece_at_ || at + size > piece_at_ + piece_.size()) {
    // A read this large gains nothing from the buffer: it goes straight to the caller's memory and
    // leaves the buffered piece as it was.
    if (size >= piece) return read_(at, into, size);
    piece_at_ = at;
    // The inner minimum keeps the subtraction from wrapping when `at` lies past the limit.
    piece_.resize(static_cast<std::size_t>(std::min(piece, limit_ - std::min(limit_, at))));
    if (piece_.size() < size) piece_.resize(size);
    if (status s = read_(at, piece_.data(), piece_.size())) {
      // The buffer may be partly filled; emptied, it cannot answer a later read as if it held the
      // file's bytes.
      piece_.clear();
      return s;
    }
  }
  piece_.copy(into, size, static_cast<std::size_t>(at - piece_at_));
  return std::nullopt;
}

status same_contents::find(std::uint64_t size, const content_reader& next, const place_reader& laid,
                           std::optional<std::uint64_t>& found,
                           std::optional<std::uint64_t>& hash) {
  found.reset();
  hash.reset();
  const auto group = by_size_.find(size);
  if (group == by_size_.end()) return std::nullopt;
  std::uint64_t next_hash = 0;
  if (status s = hash_of(size, next, next_hash)) return s;
  hash = next_hash;
  of_a_size& contents = group->second;
  // Each content is hashed once, when another of its size first comes.
  for (const std::uint64_t place : contents.unhashed) {
    std::uint64_t h = 0;
    if (status s = hash_of(size, at_place(laid, place), h)) return s;
    contents.by_hash.emplace(h, place);
  }
  contents.unhashed.clear();
  const auto [first, last] = contents.by_hash.equal_range(next_hash);
  // Different contents may share a hash, so each candidate is compared until one is equal.
  for (auto it = first; it != last; ++it) {
    bool same = false;
    if (status s = equal(size, next, at_place(laid, it->second), same)) return s;
    if (same) {
      found = it->second;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

void same_contents::remember(std::uint64_t size, std::uint64_t place,
                             std::optional<std::uint64_t> hash) {
  of_a_size& contents = by_size_[size];
  // Without a hash the content waits in `unhashed`, where the next find() of this size picks it
  // up.
  if (hash) {
    contents.by_hash.emplace(*hash, place);
  } else {
    contents.unhashed.push_back(place);
  }
}

// The path hash of each piece, folded together in order.
status same_contents::hash_of(std::uint64_t size, const content_reader& read, std::uint64_t& hash) {
  hash = size;
  buffer_.resize(static_cast<std::size_t>(std::min(piece, size)));
  for (std::uint64_t at = 0; at < size; at += piece) {
    const std::size_t n = piece_at(size, at);
    if (status s = read(at, buffer_.data(), n)) return s;
    // Multiplying between pieces makes their order count, which XOR alone would not; the shift
    // then brings high bits down into the low ones.
    hash = (hash ^ path_hash(std::string_view(buffer_.data(), n))) * 0x9E3779B97F4A7C15ULL;
    hash ^= hash >> 29U;
  }
  return std::nullopt;
}

status same_contents::equal(std::uint64_t size, const content_reader& next,
                            const content_reader& laid, bool& same) {
  same = false;
  buffer_.resize(static_cast<std::size_t>(std::min(piece, size)));
  other_.resize(buffer_.size());
  for (std::uint64_t at = 0; at < size; at += piece) {
    const std::size_t n = piece_at(size, at);
    if (status s = next(at, buffer_.data(), n)) return s;
    if (status s = laid(at, other_.data(), n)) return s;
    // Only `n` bytes count, as the buffers keep the first piece's length. A difference ends the
    // reading and is no failure: `same` is still false.
    if (buffer_.compare(0, n, other_, 0, n) != 0) return std::nullopt;
  }
  // Reached at once for size 0, so two empty contents are equal.
  same = true;
  return std::nullopt;
}

}  // namespace builtin_tree::gen
