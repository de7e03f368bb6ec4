// choose_range() where serve_tree()'s site cannot take it: an empty file,
// and sizes and positions at the edge of 64 bits.
#include "byte_range.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace {

using kind = serve::byte_range::choice;

TEST(choose_range, at_the_edges_of_sizes) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  struct case_ {
    std::string_view range;
    std::uint64_t size;
    kind expected;
    std::uint64_t first;
    std::uint64_t length;
  };
  // In a size of max the last byte is at max - 1, so a range from there has length 1 and one from
  // max has nothing. An end of max is cut to the last byte, where adding 1 to it first would wrap
  // to 0. The suffix 18446744073709551616 is one more than 64 bits hold, yet must still select all
  // the bytes. "1-0" runs backwards and is ignored, not refused.
  const std::vector<case_> cases = {
      {"bytes=0-", 0, kind::unsatisfiable, 0, 0},
      {"bytes=-1", 0, kind::whole, 0, 0},
      {"bytes=-99", 0, kind::whole, 0, 0},
      {"bytes=-0", 0, kind::unsatisfiable, 0, 0},
      {"bytes=0-0", 0, kind::unsatisfiable, 0, 0},
      {"", 0, kind::whole, 0, 0},
      {"bytes=0-", 1, kind::part, 0, 1},
      {"bytes=-1", 1, kind::part, 0, 1},
      {"bytes=1-", 1, kind::unsatisfiable, 0, 0},
      {"bytes=18446744073709551614-", max, kind::part, max - 1, 1},
      {"bytes=18446744073709551615-", max, kind::unsatisfiable, 0, 0},
      {"bytes=0-18446744073709551615", max, kind::part, 0, max},
      {"bytes=-18446744073709551616", max, kind::part, 0, max},
      {"bytes=1-0", 5, kind::whole, 0, 0},
  };
  for (const case_& c : cases) {
    const serve::byte_range r = serve::choose_range(c.range, c.size);
    EXPECT_EQ(r.kind, c.expected) << c.range << " of " << c.size;
    // Only a part has a position to compare; the zeros in the other rows are not checked.
    if (c.expected == kind::part) {
      EXPECT_EQ(r.first, c.first) << c.range << " of " << c.size;
      EXPECT_EQ(r.length, c.length) << c.range << " of " << c.size;
    }
  }
}

}  // namespace
