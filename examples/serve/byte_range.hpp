// The part of a file that a Range field asks for.
#ifndef EXAMPLES_SERVE_BYTE_RANGE_HPP
#define EXAMPLES_SERVE_BYTE_RANGE_HPP

#include <cstdint>
#include <string_view>

namespace serve {

struct byte_range {
  enum class choice {
    whole,          // no range, or one the server does not take: send the file
    part,           // send bytes [first, first + length)
    unsatisfiable,  // 416: no byte of the file is in the range
  };
  choice kind = choice::whole;
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

// Reads `range` (a Range field's value; empty when there is none) against a
// file of `size` bytes. One range of the "bytes" unit ("bytes=0-9",
// "bytes=10-", "bytes=-10", its end clamped to the file's) is a part, or
// unsatisfiable when it starts at or past the end or is a suffix of no
// bytes; a suffix of some bytes of an empty file is the whole (empty) file,
// which is what it asks for. Several ranges are answered with the whole file,
// as HTTP allows: no request makes the server send more than the file. A
// field that is malformed, of another unit, or with a last byte before its
// first is ignored: the whole file, too.
[[nodiscard]] byte_range choose_range(std::string_view range, std::uint64_t size) noexcept;

}  // namespace serve

#endif  // EXAMPLES_SERVE_BYTE_RANGE_HPP
