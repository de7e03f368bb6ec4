// Input streams over files of a tree (builtin_tree/stream.hpp), on the tree
// the real generator laid in from the fixture.
#include <gtest/gtest.h>
#include <builtin_tree/stream.hpp>
#include <builtin_tree/tree.hpp>

#include <ios>
#include <sstream>
#include <string>
#include <string_view>

#include "tricky_tree.hpp"

namespace {

using namespace std::string_view_literals;

std::string_view content(std::string_view path) {
  const auto [bytes, err] = tricky.read_file(path);
  EXPECT_FALSE(err) << path;
  return bytes;
}

// Reads the tree's own bytes: its get area is the content where it lies.
struct exposed_buf : builtin_tree::file_buf {
  using file_buf::file_buf;
  [[nodiscard]] const char* first() const { return eback(); }
  [[nodiscard]] const char* last() const { return egptr(); }
};

TEST(file_stream, reads_a_whole_file_where_it_lies) {
  for (const std::string_view path :
       {"tricky/all_bytes.bin"sv, "tricky/big.bin"sv, "tricky/empty.txt"sv, "tricky/x.txt"sv}) {
    const std::string_view bytes = content(path);
    builtin_tree::file_stream in(bytes);
    std::ostringstream out;
    if (!bytes.empty()) out << in.rdbuf();
    EXPECT_EQ(out.str(), bytes) << path;
    EXPECT_EQ(in.get(), std::char_traits<char>::eof()) << path;
    EXPECT_TRUE(in.eof()) << path;
    const exposed_buf buf(bytes);
    EXPECT_EQ(buf.first(), bytes.data()) << path;
    EXPECT_EQ(buf.last(), bytes.data() + bytes.size()) << path;
  }
  builtin_tree::file_stream lines(content("tricky/new\nline"));
  std::string first;
  std::string second;
  EXPECT_TRUE(std::getline(lines, first) && std::getline(lines, second));
  EXPECT_EQ(first, "new");
  EXPECT_EQ(second, "line");
}

// all_bytes.bin holds each byte's value at its own offset, so the byte read
// after a seek tells where the stream is.
TEST(file_stream, seeks_within_the_file_both_ends_included) {
  struct seek_case {
    const char* label;
    std::streamoff from;  // where the stream is before the seek
    std::streamoff offset;
    std::ios_base::seekdir way;
    std::streamoff expected;  // -1 where the seek fails and leaves it at `from`
  };
  const seek_case cases[] = {
      {"from the start", 10, 100, std::ios_base::beg, 100},
      {"to the start", 10, 0, std::ios_base::beg, 0},
      {"to the end from the start", 0, 256, std::ios_base::beg, 256},
      {"past the end from the start", 0, 257, std::ios_base::beg, -1},
      {"before the start", 10, -1, std::ios_base::beg, -1},
      {"on from here", 10, 5, std::ios_base::cur, 15},
      {"back from here", 10, -10, std::ios_base::cur, 0},
      {"before the start from here", 10, -11, std::ios_base::cur, -1},
      {"past the end from here", 10, 247, std::ios_base::cur, -1},
      {"to the end from here", 10, 246, std::ios_base::cur, 256},
      {"back from the end", 0, -1, std::ios_base::end, 255},
      {"to the start from the end", 0, -256, std::ios_base::end, 0},
      {"before the start from the end", 0, -257, std::ios_base::end, -1},
      {"past the end from the end", 0, 1, std::ios_base::end, -1},
  };
  const std::string_view bytes = content("tricky/all_bytes.bin");
  for (const seek_case& c : cases) {
    SCOPED_TRACE(c.label);
    builtin_tree::file_stream in(bytes);
    ASSERT_TRUE(in.seekg(c.from));
    const bool moved = static_cast<bool>(in.seekg(c.offset, c.way));
    EXPECT_EQ(moved, c.expected >= 0);
    in.clear();
    const std::streamoff at = c.expected >= 0 ? c.expected : c.from;
    EXPECT_EQ(std::streamoff(in.tellg()), at);
    const int next = in.get();
    EXPECT_EQ(next, at == 256 ? std::char_traits<char>::eof() : static_cast<int>(at));
  }
  // By position, as a parser goes back to one it kept.
  builtin_tree::file_stream in(bytes);
  in.ignore(40);
  const std::streampos kept = in.tellg();
  in.ignore(100);
  EXPECT_TRUE(in.seekg(kept));
  EXPECT_EQ(in.get(), 40);
  EXPECT_FALSE(in.seekg(std::streampos(300)));
}

// The buffer seeks as a std::istringstream's does, the model here: in
// every mode, with or without `in` and `out`, to each position and by each
// offset from each place, inside the file, at its ends and past them. Each
// seek starts at 10; after it, both are where the byte read says.
TEST(file_buf, seeks_in_each_mode_as_an_istringstreams_buffer) {
  using std::ios_base;
  struct mode_case {
    const char* label;
    ios_base::openmode mode;
  };
  const mode_case modes[] = {
      {"in", ios_base::in},
      {"out", ios_base::out},
      {"in|out", ios_base::in | ios_base::out},
      {"in|out|ate", ios_base::in | ios_base::out | ios_base::ate},
      {"in|ate", ios_base::in | ios_base::ate},
      {"in|binary", ios_base::in | ios_base::binary},
      {"in|trunc", ios_base::in | ios_base::trunc},
      {"in|app", ios_base::in | ios_base::app},
      {"out|app", ios_base::out | ios_base::app},
      {"binary", ios_base::binary},
      {"none", ios_base::openmode()},
  };
  const std::streamoff offsets[] = {-300, -257, -256, -11, -10, -1,  0,   1,
                                    2,    245,  246,  247, 255, 256, 257, std::streamoff(1) << 40};
  const std::string_view bytes = content("tricky/all_bytes.bin");
  const auto from_10 = [](std::streambuf& model, std::streambuf& ours) {
    EXPECT_EQ(model.pubseekpos(10, ios_base::in), std::streampos(10));
    EXPECT_EQ(ours.pubseekpos(10, ios_base::in), std::streampos(10));
  };
  int moved = 0;
  for (const mode_case& m : modes) {
    for (const std::streamoff offset : offsets) {
      SCOPED_TRACE(std::string(m.label) + " to " + std::to_string(offset));
      {
        std::istringstream model{std::string(bytes)};
        builtin_tree::file_buf ours(bytes);
        from_10(*model.rdbuf(), ours);
        const std::streampos expected = model.rdbuf()->pubseekpos(offset, m.mode);
        EXPECT_EQ(ours.pubseekpos(offset, m.mode), expected) << "by position";
        EXPECT_EQ(ours.sgetc(), model.rdbuf()->sgetc()) << "by position";
        moved += expected != std::streampos(-1) ? 1 : 0;
      }
      for (const ios_base::seekdir way : {ios_base::beg, ios_base::cur, ios_base::end}) {
        std::istringstream model{std::string(bytes)};
        builtin_tree::file_buf ours(bytes);
        from_10(*model.rdbuf(), ours);
        const std::streampos expected = model.rdbuf()->pubseekoff(offset, way, m.mode);
        EXPECT_EQ(ours.pubseekoff(offset, way, m.mode), expected) << "way " << way;
        EXPECT_EQ(ours.sgetc(), model.rdbuf()->sgetc()) << "way " << way;
        moved += expected != std::streampos(-1) ? 1 : 0;
      }
    }
  }
  // The model moved in some cases, not only failed.
  EXPECT_GT(moved, 0);
  // Each with its defaults, the mode in|out.
  builtin_tree::file_buf buf(bytes);
  EXPECT_EQ(buf.pubseekpos(2), std::streampos(2));
  EXPECT_EQ(buf.sgetc(), 2);
  EXPECT_EQ(buf.pubseekoff(3, ios_base::beg), std::streampos(-1));
  EXPECT_EQ(buf.sgetc(), 2);
}

TEST(file_stream, refuses_to_write_or_to_put_back_another_byte) {
  const std::string_view bytes = content("tricky/x.txt");
  builtin_tree::file_buf buf(bytes);
  EXPECT_EQ(buf.pubseekoff(0, std::ios_base::beg, std::ios_base::out), std::streampos(-1));
  EXPECT_EQ(buf.sputc('y'), std::char_traits<char>::eof());
  EXPECT_EQ(buf.sbumpc(), 'x');
  EXPECT_EQ(buf.sputbackc('y'), std::char_traits<char>::eof());
  EXPECT_EQ(buf.sputbackc('x'), 'x');
  EXPECT_EQ(buf.sputbackc('x'), std::char_traits<char>::eof());
  EXPECT_EQ(bytes, "x.txt");

  // Two streams over one file each keep their own place.
  builtin_tree::file_stream one(bytes);
  builtin_tree::file_stream two(bytes);
  one.ignore(2);
  EXPECT_EQ(one.get(), 't');
  EXPECT_EQ(two.get(), 'x');
}

}  // namespace
