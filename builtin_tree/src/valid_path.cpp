// The path rules, checked 64 bytes at a time: near memory speed, as every
// caller that takes a path from outside runs them first.
#include <builtin_tree/tree.hpp>

#include <cstring>

#include "block_masks.hpp"
#include "utf8.hpp"

namespace builtin_tree {

namespace {

// Finds an empty, "." or ".." element as a pattern of slashes and dots, with
// a slash standing before the path and one after it: "//", "/./" or "/../"
// anywhere. Each pattern is looked for where it ends, with the last three
// bytes of the block before, so that one across two blocks is seen.
class element_check {
 public:
  void add(std::uint64_t slashes, std::uint64_t dots) noexcept {
    // Bit i: byte i - k is a slash, or a dot.
    const auto slash_before = [&](unsigned k) { return slashes << k | slashes_ >> (64 - k); };
    const auto dot_before = [&](unsigned k) { return dots << k | dots_ >> (64 - k); };
    found_ |= slashes & (slash_before(1) | (dot_before(1) & slash_before(2)) |
                         (dot_before(1) & dot_before(2) & slash_before(3)));
    slashes_ = slashes;
    dots_ = dots;
  }
  [[nodiscard]] bool found() const noexcept { return found_ != 0; }

 private:
  std::uint64_t slashes_ = std::uint64_t{1} << 63U;  // the slash before the path
  std::uint64_t dots_ = 0;
  std::uint64_t found_ = 0;
};

}  // namespace

bool valid_path(std::string_view path) noexcept {
  if (path == ".") return true;
  const auto* bytes = reinterpret_cast<const unsigned char*>(path.data());
  element_check elements;
  std::uint64_t high = 0;
  const auto add = [&](const unsigned char* block) {
    const block_masks m = masks_of(block);
    elements.add(m.slashes, m.dots);
    high |= m.high;
  };
  std::size_t i = 0;
  for (; path.size() - i >= block_size; i += block_size) add(bytes + i);
  // The rest, then the slash after the path, then bytes that are neither.
  unsigned char last[block_size] = {};
  std::memcpy(last, bytes + i, path.size() - i);
  last[path.size() - i] = '/';
  add(last);
  // Plain ASCII is well-formed UTF-8.
  return !elements.found() && (high == 0 || valid_utf8(path));
}

}  // namespace builtin_tree
