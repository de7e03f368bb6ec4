// The generator's Windows platform layer, call by call: the build makes
// windows_layer/probe.cpp with MinGW, linked with the layer, and each table
// here is a script of calls that the probe runs under wine, in a scratch
// directory that the test fills from outside. What comes back is judged by
// the rules of Windows paths and of UTF-16, written out case by case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "consumer.hpp"  // escaped(), printed() and split()
#include "scratch.hpp"
#include "windows_layer/hex.hpp"

namespace {

namespace fs = std::filesystem;
using namespace builtin_tree::testing;

// What a call gave, or the path and reason of its failure.
struct outcome {
  bool ok = true;
  std::string value;  // or the failure's path
  std::string reason;
  bool operator==(const outcome&) const = default;
};

outcome gives(std::string value) { return {true, std::move(value), {}}; }
outcome fails(std::string path, std::string reason) {
  return {false, std::move(path), std::move(reason)};
}

void PrintTo(const outcome& o, std::ostream* out) {
  *out << (o.ok ? "gives " + escaped(o.value) : "fails: " + escaped(o.value) + ": " + o.reason);
}

// One call of the layer: its name in the probe, its arguments (UTF-8 bytes,
// or UTF-16LE for arguments_of) and what it must come to.
struct call {
  std::string label;
  std::string name;
  std::vector<std::string> args;
  outcome expected;
};

// A case of a table of calls to one function.
struct case_of {
  std::string label;
  std::vector<std::string> args;
  outcome expected;
};

std::vector<call> calls_to(const std::string& name, const std::vector<case_of>& cases) {
  std::vector<call> calls;
  calls.reserve(cases.size());
  for (const case_of& c : cases) calls.push_back({c.label, name, c.args, c.expected});
  return calls;
}

// The calls of each part, one part after the other, as one script.
std::vector<call> in_turn(const std::vector<std::vector<call>>& parts) {
  std::vector<call> calls;
  for (const std::vector<call>& part : parts) calls.insert(calls.end(), part.begin(), part.end());
  return calls;
}

// The scratch directory as wine names it, on its drive Z:, with '/' as
// absolute() gives it.
std::string on_z(const scratch& s) { return "Z:" + s.root(); }

// The probe's path, or why there is none here.
std::string missing_toolchain() {
  if (std::string_view(BUILTIN_TREE_WINDOWS_PROBE).empty()) {
    return "x86_64-w64-mingw32-g++-posix was not found when the build was configured; "
           "./dependencies.sh tests installs it";
  }
  if (!fs::exists(BUILTIN_TREE_WINE)) {
    return "wine64 is not installed here; ./dependencies.sh tests installs it";
  }
  return {};
}

// Runs `calls` through the probe at `probe`, in `s`, and checks each
// outcome.
void expect_calls(const scratch& s, const std::vector<call>& calls,
                  const std::string& probe = BUILTIN_TREE_WINDOWS_PROBE) {
  std::string script;
  for (const call& c : calls) {
    script += c.name;
    for (const std::string& arg : c.args) script.append(" ").append(hex(arg));
    script += "\n";
  }
  write_file(s.path("script"), script);
  run_options in_scratch;
  in_scratch.cwd = s.root();
  const run_result r =
      run({"/usr/bin/env", "WINEDEBUG=-all", BUILTIN_TREE_WINE, probe, "script"}, in_scratch);
  ASSERT_EQ(r.exit_status, 0) << printed(r);
  std::vector<std::string> lines = split(r.out, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  ASSERT_EQ(lines.size(), calls.size()) << printed(r);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "case: " << calls[i].label);
    std::string line = lines[i];
    if (line.ends_with('\r')) line.pop_back();  // the console's text mode
    const std::vector<std::string> words = split(line, ' ');
    outcome got;
    if (words.size() == 2 && words[0] == "=") {
      got = gives(unhex(words[1]));
    } else if (words.size() == 3 && words[0] == "!") {
      got = fails(unhex(words[1]), unhex(words[2]));
    } else {
      ADD_FAILURE() << "the probe printed " << line;
      continue;
    }
    EXPECT_EQ(got, calls[i].expected);
  }
}

class windows_layer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = missing_toolchain(); !missing.empty()) GTEST_SKIP() << missing;
  }
};

// The drive that starts a path, which a depfile names as written and whose
// root keeps its '/': a letter, a colon and a slash.
TEST_F(windows_layer, tells_the_drive_of_an_absolute_path) {
  const std::vector<case_of> cases{
      {"a drive's root", {"C:/"}, gives("2")},
      {"a path on a drive", {"C:/x"}, gives("2")},
      {"the first upper-case letter", {"A:/x"}, gives("2")},
      {"the last upper-case letter", {"Z:/x"}, gives("2")},
      {"the first lower-case letter", {"a:/x"}, gives("2")},
      {"the last lower-case letter", {"z:/x"}, gives("2")},
      {"the character before A", {"@:/x"}, gives("0")},
      {"the character after Z", {"[:/x"}, gives("0")},
      {"the character before a", {"`:/x"}, gives("0")},
      {"the character after z", {"{:/x"}, gives("0")},
      {"a digit", {"1:/x"}, gives("0")},
      {"a drive without a root", {"C:"}, gives("0")},
      {"a path relative to a drive's current directory", {"C:x"}, gives("0")},
      {"a backslash after the colon", {"C:\\x"}, gives("0")},
      {"two letters", {"CD:/x"}, gives("0")},
      {"a POSIX root", {"/x"}, gives("0")},
      {"a drive further on", {"x/C:/"}, gives("0")},
      {"nothing", {""}, gives("0")},
  };
  const scratch s;
  expect_calls(s, calls_to("drive_size", cases));
}

// A path resolved against the current directory, as the system resolves
// it, with '/' between its elements and no '/' at its end but a drive's
// root; one in the \\?\ form as it is. The UTF-8 comes back exactly, though
// it passed through UTF-16: surrogate pairs anywhere, the end included.
// Text that is not well-formed UTF-8 is refused.
TEST_F(windows_layer, makes_paths_absolute) {
  const scratch s;
  const std::string here = on_z(s);
  std::string long_name(300, 'n');
  std::string long_path;
  for (int i = 0; i < 60; ++i) {
    long_path.append(i == 0 ? "" : "/").append(100, static_cast<char>('a' + i % 26));
  }
  const std::string not_utf8 =
      "cannot resolve against the current directory: not well-formed UTF-8";
  const std::string tree = "\xF0\x9F\x8C\xB3";  // U+1F333, a surrogate pair in UTF-16
  const std::vector<case_of> cases{
      {"a relative path", {"a/b"}, gives(here + "/a/b")},
      {"a relative path with backslashes", {"a\\b\\c"}, gives(here + "/a/b/c")},
      {"the empty path", {""}, gives(here)},
      {"the current directory", {"."}, gives(here)},
      {"a trailing slash", {"a/"}, gives(here + "/a")},
      {"dot-dot", {"a/../b"}, gives(here + "/b")},
      {"a drive's root", {"C:/"}, gives("C:/")},
      {"a drive's root with a backslash", {"C:\\"}, gives("C:/")},
      {"a path on a drive", {"C:/x/y"}, gives("C:/x/y")},
      {"a path on a drive with a trailing slash", {"C:/x/"}, gives("C:/x")},
      {"a path on a drive with dot-dot", {"C:/x/../y"}, gives("C:/y")},
      {"a \\\\?\\ path", {"\\\\?\\C:\\x\\"}, gives("\\\\?\\C:\\x\\")},
      {"a name longer than MAX_PATH", {long_name}, gives(here + "/" + long_name)},
      {"a path of 6,000 bytes", {long_path}, gives(here + "/" + long_path)},
      {"a surrogate pair at the end", {"x" + tree}, gives(here + "/x" + tree)},
      {"a surrogate pair alone", {tree}, gives(here + "/" + tree)},
      {"a surrogate pair before a letter", {tree + "x"}, gives(here + "/" + tree + "x")},
      {"U+10FFFF at the end", {"x\xF4\x8F\xBF\xBF"}, gives(here + "/x\xF4\x8F\xBF\xBF")},
      {"U+10000 at the end", {"x\xF0\x90\x80\x80"}, gives(here + "/x\xF0\x90\x80\x80")},
      {"three bytes at the end", {"x\xEF\xBF\xBD"}, gives(here + "/x\xEF\xBF\xBD")},
      {"U+0800", {"\xE0\xA0\x80"}, gives(here + "/\xE0\xA0\x80")},
      {"U+0080 and U+07FF", {"\xC2\x80\xDF\xBF"}, gives(here + "/\xC2\x80\xDF\xBF")},
      {"a byte that is never UTF-8", {"bad\xFF"}, fails("bad\xFF", not_utf8)},
      {"a continuation byte alone", {"a\x80"}, fails("a\x80", not_utf8)},
      {"an encoded surrogate", {"\xED\xA0\x80"}, fails("\xED\xA0\x80", not_utf8)},
      {"an overlong slash", {"a\xC0\xAF"}, fails("a\xC0\xAF", not_utf8)},
      {"a sequence cut short at the end", {"x\xF0\x9F\x8C"}, fails("x\xF0\x9F\x8C", not_utf8)},
      {"above U+10FFFF", {"\xF4\x90\x80\x80"}, fails("\xF4\x90\x80\x80", not_utf8)},
  };
  expect_calls(s, calls_to("absolute", cases));
}

// UTF-16 to UTF-8 as the layer takes the command line: a pair becomes the
// four bytes of its scalar value wherever it stands, and a surrogate without
// its pair the three bytes that would encode its value, which the walk then
// refuses as not well-formed.
TEST_F(windows_layer, takes_the_command_line_in_utf16) {
  struct argument_case {
    std::string label;
    std::u16string units;
    std::string utf8;
  };
  const std::vector<argument_case> cases{
      {"ASCII", u"plain", "plain"},
      {"the last of one byte, the first of two", u"\u007F\u0080", "\x7F\xC2\x80"},
      {"the last of two bytes, the first of three", u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
      {"below the surrogates", u"\uD7FF", "\xED\x9F\xBF"},
      {"above the surrogates", u"\uE000", "\xEE\x80\x80"},
      {"the last of three bytes", u"\uFFFF", "\xEF\xBF\xBF"},
      {"a pair at the end", u"a\U0001F333", "a\xF0\x9F\x8C\xB3"},
      {"a pair alone", u"\U0001F333", "\xF0\x9F\x8C\xB3"},
      {"a pair before a letter", u"\U0001F333a",
       "\xF0\x9F\x8C\xB3"
       "a"},
      {"the first pair", u"\U00010000", "\xF0\x90\x80\x80"},
      {"the last pair", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {"a high surrogate at the end", u"b\xD83C", "b\xED\xA0\xBC"},
      {"a high surrogate before a letter",
       u"\xD83C"
       u"b",
       "\xED\xA0\xBC"
       "b"},
      {"a low surrogate alone", u"\xDF33", "\xED\xBC\xB3"},
      {"a low surrogate before a high one", u"\xDF33\xD83C", "\xED\xBC\xB3\xED\xA0\xBC"},
      {"two high surrogates and a low one", u"\xD83C\xD83C\xDF33", "\xED\xA0\xBC\xF0\x9F\x8C\xB3"},
      {"the highest high surrogate at the end", u"\xDBFF", "\xED\xAF\xBF"},
      {"the lowest low surrogate", u"\xDC00", "\xED\xB0\x80"},
      {"two low surrogates", u"\xDC00\xDC00", "\xED\xB0\x80\xED\xB0\x80"},
      {"a high surrogate before U+E000", u"\xDBFF\uE000", "\xED\xAF\xBF\xEE\x80\x80"},
      {"a high surrogate before U+D7FF", u"\xD800\uD7FF", "\xED\xA0\x80\xED\x9F\xBF"},
  };
  std::vector<call> calls;
  for (const argument_case& c : cases) {
    std::string line;  // in UTF-16LE, after the probe's own arguments
    for (const char16_t unit : c.units) {
      line += static_cast<char>(unit & 0xFFU);
      line += static_cast<char>(unit >> 8U);
    }
    calls.push_back({c.label, "arguments_of", {line}, gives(c.utf8 + '\0')});
  }
  const scratch s;
  expect_calls(s, calls);
}

// A listing gives each name as it was made, in UTF-8 through UTF-16 and
// back, and tells a directory from a file; a large directory comes in many
// reads of the system's buffer.
TEST_F(windows_layer, lists_names_as_they_were_made) {
  const scratch s;
  const std::vector<std::string> files{"plain",
                                       ".hidden",
                                       "a b",
                                       "\xC3\xA9t\xC3\xA9",
                                       "\xE6\x97\xA5\xE6\x9C\xAC",
                                       "\xF0\x9F\x8C\xB3",
                                       "a\xF0\x9F\x8C\xB3",
                                       "\xF0\x9F\x8C\xB3z",
                                       "\xF0\x90\x80\x80",
                                       "x\xF4\x8F\xBF\xBF",
                                       "\xEF\xBF\xBD"};
  fs::create_directories(s.path("d/sub"));
  fs::create_directories(s.path("d/\xF0\x9F\x8C\xB3 dir"));
  fs::create_directories(s.path("empty"));
  std::string listing;
  std::vector<std::string> names = files;
  names.emplace_back("sub");
  names.emplace_back("\xF0\x9F\x8C\xB3 dir");
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const bool dir = name == "sub" || name.ends_with(" dir");
    if (!dir) {
      write_file(s.path("d/" + name), name);
    }
    listing += name + (dir ? ": a directory\n" : ": a regular file\n");
  }
  // Names of 200 UTF-16 units, some 400 bytes each as the system lists
  // them: a thousand take several reads of its 64 KiB.
  fs::create_directories(s.path("many"));
  std::vector<std::string> many;
  for (int i = 0; i < 1000; ++i) {
    std::string name = std::to_string(1000 + i) + std::string(196, 'm');
    write_file(s.path("many/" + name), "");
    many.push_back(name + ": a regular file\n");
  }
  std::sort(many.begin(), many.end());
  std::string many_listing;
  for (const std::string& line : many) many_listing += line;
  const std::vector<call> calls = calls_to(
      "list_directory",
      {{"names in UTF-8 of every length", {"d"}, gives(listing)},
       {"an empty directory", {"empty"}, gives("")},
       {"a thousand long names", {"many"}, gives(many_listing)},
       {"a missing directory", {"missing"}, fails("missing", "no such file or directory")}});
  expect_calls(s, calls);
}

// The directory and file calls: what they open, what they tell apart, and
// each failure in the words the POSIX layer uses.
TEST_F(windows_layer, opens_what_a_directory_holds) {
  const scratch s;
  fs::create_directories(s.path("d/sub"));
  write_file(s.path("d/f.txt"), "hello\n");
  write_file(s.path("d/empty"), "");
  // Past 4 GiB, where a size needs its high 32 bits; sparse.
  constexpr std::uintmax_t past_4_gib = (std::uintmax_t{1} << 32U) + 5;
  write_file(s.path("d/big"), "");
  fs::resize_file(s.path("d/big"), past_4_gib);
  // More than the 64 KiB that read_whole() reads at a time.
  std::string large;
  for (int i = 0; i < 200000; ++i) large += static_cast<char>(i * 7 % 251);
  write_file(s.path("d/large"), large);
  // More than the 1 MiB that a copy moves at a time, twice over.
  std::string larger;
  for (int i = 0; i < (5 << 19) + 3; ++i) larger += static_cast<char>(i * 13 % 253);
  write_file(s.path("d/larger"), larger);
  // A path longer than MAX_PATH, which goes to the system in the \\?\ form.
  std::string deep = "d";
  for (int i = 0; i < 5; ++i) deep.append("/").append(80, static_cast<char>('p' + i));
  fs::create_directories(s.path(deep));
  write_file(s.path(deep + "/f"), "deep");
  const std::string unreadable = "cannot be read: ";
  const std::vector<call> calls = in_turn(
      {calls_to(
           "open_directory",
           {{"a directory", {"d"}, gives("open")},
            {"a directory below a directory", {"d/sub"}, gives("open")},
            {"a directory on a long path", {deep}, gives("open")},
            {"a drive's root", {"Z:/"}, gives("open")},
            {"a missing directory", {"missing"}, fails("missing", "no such file or directory")},
            {"below a missing directory",
             {"missing/x"},
             fails("missing/x", "no such file or directory")},
            {"a file for a directory", {"d/f.txt"}, fails("d/f.txt", "not a directory")},
            {"a directory's name not UTF-8", {"d\xFF"}, fails("d\xFF", "not well-formed UTF-8")}}),
       calls_to("look_at", {{"the kind of a file", {"d", "f.txt"}, gives("a regular file")},
                            {"the kind of a directory", {"d", "sub"}, gives("a directory")},
                            {"the kind of nothing",
                             {"d", "missing"},
                             fails("d/missing", "no such file or directory")},
                            {"the kind of a name not UTF-8",
                             {"d", "bad\xFF"},
                             fails("d/bad\xFF", unreadable + "not well-formed UTF-8")}}),
       calls_to(
           "open_file",
           {{"a file", {"d", "f.txt"}, gives("opened a regular file of 6")},
            {"an empty file", {"d", "empty"}, gives("opened a regular file of 0")},
            {"a file past 4 GiB",
             {"d", "big"},
             gives("opened a regular file of " + std::to_string(past_4_gib))},
            {"a directory for a file", {"d", "sub"}, gives("not opened: a directory")},
            {"a missing file", {"d", "missing"}, fails("d/missing", "no such file or directory")},
            {"a file's name not UTF-8",
             {"d", "bad\xFF"},
             fails("d/bad\xFF", unreadable + "not well-formed UTF-8")}}),
       calls_to("open_subdirectory",
                {{"a subdirectory", {"d", "sub"}, gives("opened a directory")},
                 {"a file for a subdirectory", {"d", "f.txt"}, gives("not opened: a regular file")},
                 {"a missing subdirectory",
                  {"d", "missing"},
                  fails("d/missing", "no such file or directory")}}),
       calls_to("open_file", {{"in a directory that is missing",
                               {"missing", "f.txt"},
                               fails("missing", "no such file or directory")}}),
       calls_to("open_followed", {{"a file, following links", {"d", "f.txt"}, gives("opened")},
                                  {"a directory, following links", {"d", "sub"}, gives("opened")},
                                  {"a missing file, following links",
                                   {"d", "missing"},
                                   fails("d/missing", "no such file or directory")}}),
       calls_to("copy_file",
                {{"copy a file", {"d", "f.txt", "copied"}, gives("copied 11")},
                 {"copy an empty file", {"d", "empty", "copied_empty"}, gives("copied 5")},
                 {"copy more than the buffer",
                  {"d", "larger", "copied_larger"},
                  gives("copied " + std::to_string(5 + larger.size()))}}),
       calls_to(
           "read_whole",
           {{"what was copied", {"copied"}, gives("head:hello\n")},
            {"what was copied of an empty file", {"copied_empty"}, gives("head:")},
            {"what was copied of more than the buffer", {"copied_larger"}, gives("head:" + larger)},
            {"read a file", {"d/f.txt"}, gives("hello\n")},
            {"read an empty file", {"d/empty"}, gives("")},
            {"read more than the buffer", {"d/large"}, gives(large)},
            {"read a file on a long path", {deep + "/f"}, gives("deep")},
            {"read a directory", {"d"}, fails("d", unreadable + "is a directory")},
            {"read nothing",
             {"missing"},
             fails("missing", unreadable + "no such file or directory")},
            {"read a name not UTF-8",
             {"x\xFF"},
             fails("x\xFF", unreadable + "not well-formed UTF-8")}}),
       calls_to("same_as_there",
                {{"an output of the bytes there", {"d/f.txt", "hello\n"}, gives("same")},
                 {"an output of fewer bytes", {"d/f.txt", "hello"}, gives("differs")},
                 {"an output of other bytes", {"d/f.txt", "HELLO\n"}, gives("differs")},
                 {"an output of more bytes than a copy moves at a time",
                  {"d/larger", larger},
                  gives("same")},
                 {"an output that differs in its last byte alone",
                  {"d/larger", larger.substr(0, larger.size() - 1) + "!"},
                  gives("differs")},
                 {"an output where nothing is", {"d/new", ""}, gives("differs")}}),
       calls_to("regular_file", {{"a regular file is one", {"d/f.txt"}, gives("regular file")},
                                 {"a directory is none", {"d"}, gives("none")},
                                 {"nothing is none", {"missing"}, gives("none")},
                                 {"the null device is none", {"nul"}, gives("none")}})});
  expect_calls(s, calls);
}

// An output replaces only a regular file: anything else there is refused by
// name and stays, and no temporary file is left behind.
TEST_F(windows_layer, replaces_only_a_regular_file) {
  const scratch s;
  fs::create_directories(s.path("out/dir"));
  write_file(s.path("out/old"), "old");
  std::string deep = "out";
  for (int i = 0; i < 4; ++i) deep.append("/").append(80, static_cast<char>('q' + i));
  fs::create_directories(s.path(deep));
  const std::string refused = ", not a regular file that an output may replace";
  const std::vector<call> calls = in_turn(
      {calls_to(
           "write_whole",
           {{"nothing there", {"out/new", "new"}, gives("written")},
            {"a regular file there", {"out/old", "replaced"}, gives("written")},
            {"a directory there", {"out/dir", "x"}, fails("out/dir", "is a directory" + refused)},
            {"the null device there", {"out/nul", "x"}, fails("out/nul", "is a device" + refused)},
            {"a long path", {deep + "/new", "deep"}, gives("written")},
            {"in a missing directory",
             {"missing/new", "x"},
             fails("missing/new", "cannot be written: no such file or directory")},
            {"a name not UTF-8",
             {"out/x\xFF", "x"},
             fails("out/x\xFF", "cannot be written: not well-formed UTF-8")}}),
       calls_to("read_whole",
                {{"what was written", {"out/new"}, gives("new")},
                 {"what replaced the file", {"out/old"}, gives("replaced")},
                 {"what was written on a long path", {deep + "/new"}, gives("deep")}})});
  ASSERT_NO_FATAL_FAILURE(expect_calls(s, calls));
  EXPECT_TRUE(fs::is_directory(s.path("out/dir")));
  EXPECT_EQ(names_in(s.path("out")),
            (std::vector<std::string>{"dir", "new", "old", deep.substr(4, 80)}));
}

// The generator finds its own executable wherever it is, on a path longer
// than the first buffer it tries, and the one after it, too.
TEST_F(windows_layer, finds_its_own_executable) {
  const scratch s;
  std::string deep = "bin";
  for (int i = 0; i < 8; ++i) deep.append("/").append(70, static_cast<char>('a' + i));
  fs::create_directories(s.path(deep));
  const std::string far = s.path(deep + "/probe.exe");
  fs::copy_file(BUILTIN_TREE_WINDOWS_PROBE, far);
  std::string expected = on_z(s) + "/" + deep + "/probe.exe";
  std::replace(expected.begin(), expected.end(), '/', '\\');
  ASSERT_GT(expected.size(), 2 * 260U);
  ASSERT_NO_FATAL_FAILURE(
      expect_calls(s,
                   {{"on a path of " + std::to_string(expected.size()) + " characters",
                     "own_executable",
                     {},
                     gives(expected)}},
                   far));
  std::string near = on_z(s) + "/probe.exe";
  fs::copy_file(BUILTIN_TREE_WINDOWS_PROBE, s.path("probe.exe"));
  std::replace(near.begin(), near.end(), '/', '\\');
  expect_calls(s, {{"on a short path", "own_executable", {}, gives(near)}}, s.path("probe.exe"));
}

}  // namespace
