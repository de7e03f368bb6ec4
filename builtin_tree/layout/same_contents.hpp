// Finds, among the contents taken so far, one that holds the same bytes as
// a content about to be laid out, so that each distinct content is laid in
// once and every file that holds it refers to it. Contents are grouped by
// size: a content whose size no other has is never read again. Within a
// size, each is hashed once, when first compared, and a hash that matches is
// checked byte for byte.
#ifndef BUILTIN_TREE_LAYOUT_SAME_CONTENTS_HPP
#define BUILTIN_TREE_LAYOUT_SAME_CONTENTS_HPP

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "walk/failure.hpp"

namespace builtin_tree::gen {

// Reads `size` bytes from `at` into `into`, all of them, or fails.
using content_reader = std::function<status(std::uint64_t at, char* into, std::size_t size)>;
// Reads `size` bytes from `at` of the content remembered at `place`, all of
// them, or fails.
using place_reader =
    std::function<status(std::uint64_t place, std::uint64_t at, char* into, std::size_t size)>;

// Reads through `read` a piece at a time, for many small reads in ascending
// order, each within the first `limit` bytes, which do not change meanwhile.
class read_ahead {
 public:
  read_ahead(content_reader read, std::uint64_t limit) : read_(std::move(read)), limit_(limit) {}
  [[nodiscard]] status operator()(std::uint64_t at, char* into, std::size_t size);

 private:
  content_reader read_;
  std::uint64_t limit_;
  std::uint64_t piece_at_ = 0;
  std::string piece_;
};

class same_contents {
 public:
  // Whether a content of `size` bytes is remembered: only then does find()
  // read a content of that size.
  [[nodiscard]] bool has(std::uint64_t size) const { return by_size_.contains(size); }
  // The place of a content remembered of `size` bytes, which `laid` reads,
  // that holds what `next` reads from 0: in `found`, or none. `hash` is the
  // hash of `next`'s bytes, where it took one, for remember().
  [[nodiscard]] status find(std::uint64_t size, const content_reader& next,
                            const place_reader& laid, std::optional<std::uint64_t>& found,
                            std::optional<std::uint64_t>& hash);
  // Remembers a content of `size` bytes at `place`, whatever a place names
  // for the caller, and its hash where find() took one.
  void remember(std::uint64_t size, std::uint64_t place, std::optional<std::uint64_t> hash);

 private:
  // The contents of one size: those not hashed yet, and the others by hash.
  struct of_a_size {
    std::vector<std::uint64_t> unhashed;
    std::unordered_multimap<std::uint64_t, std::uint64_t> by_hash;
  };

  [[nodiscard]] status hash_of(std::uint64_t size, const content_reader& read, std::uint64_t& hash);
  [[nodiscard]] status equal(std::uint64_t size, const content_reader& next,
                             const content_reader& laid, bool& same);

  std::unordered_map<std::uint64_t, of_a_size> by_size_;
  std::string buffer_;
  std::string other_;
};

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_LAYOUT_SAME_CONTENTS_HPP
