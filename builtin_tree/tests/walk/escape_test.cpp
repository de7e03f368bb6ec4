// The names in the generator's messages (walk/escape.cpp): escaped, so
// that none can change what a message means or does to a terminal.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "refusal.hpp"
#include "scratch.hpp"

namespace {

using namespace builtin_tree::testing;

// A name that a terminal would act on, or that would reorder or break the
// text of the message around it, is escaped byte by byte; its neighbours in
// the code space are not.
TEST(escape, messages_escape_controls_that_hide_or_reorder_text) {
  const std::vector<std::pair<std::string, std::string>> names{
      {"\xc2\x80", "\\xc2\\x80"},           // U+0080, the first C1 control
      {"\xc2\x85", "\\xc2\\x85"},           // U+0085, next line
      {"\xc2\x9b", "\\xc2\\x9b"},           // U+009B, control sequence introducer
      {"\xc2\x9f", "\\xc2\\x9f"},           // U+009F, the last
      {"\xc2\xa0", "\xc2\xa0"},             // U+00A0, no-break space
      {"\xd8\x9c", "\\xd8\\x9c"},           // U+061C, Arabic letter mark
      {"\xd8\x9b", "\xd8\x9b"},             // U+061B
      {"\xe2\x80\x8d", "\xe2\x80\x8d"},     // U+200D
      {"\xe2\x80\x8e", "\\xe2\\x80\\x8e"},  // U+200E, left-to-right mark
      {"\xe2\x80\x8f", "\\xe2\\x80\\x8f"},  // U+200F, right-to-left mark
      {"\xe2\x80\x90", "\xe2\x80\x90"},     // U+2010
      {"\xe2\x80\xa7", "\xe2\x80\xa7"},     // U+2027
      {"\xe2\x80\xa8", "\\xe2\\x80\\xa8"},  // U+2028, line separator
      {"\xe2\x80\xa9", "\\xe2\\x80\\xa9"},  // U+2029, paragraph separator
      {"\xe2\x80\xaa", "\\xe2\\x80\\xaa"},  // U+202A, left-to-right embedding
      {"\xe2\x80\xae", "\\xe2\\x80\\xae"},  // U+202E, right-to-left override
      {"\xe2\x80\xaf", "\xe2\x80\xaf"},     // U+202F
      {"\xe2\x81\xa5", "\xe2\x81\xa5"},     // U+2065
      {"\xe2\x81\xa6", "\\xe2\\x81\\xa6"},  // U+2066, left-to-right isolate
      {"\xe2\x81\xa9", "\\xe2\\x81\\xa9"},  // U+2069, pop directional isolate
      {"\xe2\x81\xaa", "\xe2\x81\xaa"},     // U+206A
      {"a\xe2\x80\xae"
       "b\xc2\x85"
       "c\xc3\xa9",
       "a\\xe2\\x80\\xaeb\\xc2\\x85c\xc3\xa9"},
  };
  std::vector<refusal> cases;
  cases.reserve(names.size());
  for (const auto& [name, shown] : names) {
    cases.push_back({"name " + shown,
                     [name = name](const scratch& s) { make_fifo(s.path("in/d/" + name)); },
                     {},
                     "in/d/" + shown,
                     true,
                     "is a FIFO, which cannot be embedded"});
  }
  expect_refusals(cases);
}

}  // namespace
