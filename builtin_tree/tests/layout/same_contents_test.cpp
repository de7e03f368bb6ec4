// Each distinct content laid in once (layout/same_contents.cpp, and across
// shards generator/steps/shard_contents.cpp): every file reads its own
// bytes, digest and forms, files of equal bytes share where they lie, files
// of other bytes never do, an edit of one copy changes that file alone, and
// a tree without two files of the same bytes is laid out as before.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "generator_run.hpp"
#include "generator_steps.hpp"
#include "linking.hpp"
#include "missing.hpp"
#include "process.hpp"
#include "scratch.hpp"
#include "tests/consumers/dump.hpp"  // escaped(), as dump_t prints contents

namespace {

using namespace builtin_tree::testing;

// Bytes that look random, from `seed`.
std::string noise(std::size_t size, std::uint64_t seed) {
  std::string out(size, '\0');
  std::uint64_t state = seed * 0x9E3779B97F4A7C15U + 1;
  for (char& c : out) {
    state ^= state << 13U;
    state ^= state >> 7U;
    state ^= state << 17U;
    c = static_cast<char>(state & 0xFFU);
  }
  return out;
}

// A tree as the test writes it: each file's path below in/ and its bytes.
using tree_files = std::map<std::string, std::string>;

// The contents that the copies hold, and the others of their sizes: one of
// more than the 64 KiB that a content is read by, and another of its size
// that differs in its last byte only, and one in its first; two of one
// small size; one of 16 bytes, whose 0 byte lies at a boundary, and the
// empty content after it; text that compresses.
tree_files with_copies() {
  const std::string large = noise(70000, 1);
  std::string last = large;
  last.back() = static_cast<char>(last.back() ^ 1);
  std::string first = large;
  first.front() = static_cast<char>(first.front() ^ 1);
  std::string licence;
  while (licence.size() < 900) licence += "Permission is granted to use this file. ";
  tree_files files;
  for (int i = 0; i < 12; ++i) {
    const std::string dir = "d/pkg" + std::to_string(i) + "/";
    files[dir + "LICENSE"] = licence;
    files[dir + "icon.bin"] = large;
    files[dir + "sixteen"] = "0123456789abcdef";
    files[dir + "sixteen.empty"] = "";
    files[dir + "own"] = "package " + std::to_string(i);
    if (i % 3 == 0) files[dir + "abcd"] = "abcd";
  }
  files["d/last.bin"] = last;
  files["d/first.bin"] = first;
  files["d/abce"] = "abce";
  // Contents of 16 bytes of their own, each with an empty file after it, in
  // directories that the walk comes to first: by three steps, the first
  // empty file of the first shard and of the last follows such a content
  // and shares its 0 byte, and the other shard lays the empty content in at
  // a place of its own.
  for (int i = 0; i < 7; ++i) {
    files["d/a" + std::to_string(i) + "/a"] = "0000000000000000" + std::to_string(i);
    files["d/a" + std::to_string(i) + "/a"].erase(0, 1);
    files["d/a" + std::to_string(i) + "/b"] = "";
  }
  files["d/z.empty"] = "";
  return files;
}

struct way {
  const char* label;
  int shards;  // 0: one run
  std::vector<std::string> options;
};

// The generator's object of in/d, as `w` lays it in, at out/t.o.
run_result lay_in(const scratch& s, const way& w) {
  if (w.shards > 0) {
    const run_result r = steps{s, {"d"}, w.shards, w.options}.all();
    return r.exit_status != 0 ? r : run({"/bin/mv", s.path("out/steps.o"), s.path("out/t.o")});
  }
  std::vector<std::string> argv{generator,         "--variable", "t",         "--output",
                                s.path("out/t.o"), "--base",     s.path("in")};
  argv.insert(argv.end(), w.options.begin(), w.options.end());
  argv.emplace_back("d");
  return run(argv);
}

void write_tree(const scratch& s, const tree_files& files) {
  for (const auto& [path, bytes] : files) {
    for (std::size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      const std::string dir = s.path("in/" + path.substr(0, slash));
      if (what_is_at(dir) == "nothing") make_dir(dir);
    }
    write_file(s.path("in/" + path), bytes);
  }
}

std::string sha256_of_file(const std::string& file) {
  const run_result sum = run({"/usr/bin/sha256sum", file});
  EXPECT_EQ(sum.exit_status, 0) << sum.err;
  return sum.out.substr(0, 64);
}

// The SHA-256 of each content, by sha256sum.
std::map<std::string, std::string> digests_of(const scratch& s, const tree_files& files) {
  std::map<std::string, std::string> out;
  for (const auto& [path, bytes] : files) {
    if (out.contains(bytes)) continue;
    write_file(s.path("content"), bytes);
    out[bytes] = sha256_of_file(s.path("content"));
  }
  return out;
}

// Checks the object out/t.o against `files`: dump_t shows each file with its
// bytes and, where `digests`, their SHA-256; lookup_t finds two files at one
// place exactly where they hold the same bytes; and forms_t gives the files
// of one content the same forms, each decompressing to it.
void expect_tree(const scratch& s, const tree_files& files, bool digests, bool forms) {
  const std::map<std::string, std::string> digest = digests_of(s, files);
  const std::string dump = dumped(s, s.path("out/t.o"));
  for (const auto& [path, bytes] : files) {
    const std::string line = escaped(path) + " " + std::to_string(bytes.size()) + " " +
                             escaped(bytes) + (digests ? " sha256 " + digest.at(bytes) : "") + "\n";
    EXPECT_NE(dump.find(line), std::string::npos) << path;
  }

  std::vector<std::string> args{s.path("lookup_t")};
  for (const auto& [path, bytes] : files) args.push_back(path);
  const run_result linked = link({BUILTIN_TREE_LOOKUP_T, s.path("out/t.o")}, args[0]);
  ASSERT_EQ(linked.exit_status, 0) << linked.err;
  const run_result looked = run(args);
  ASSERT_EQ(looked.exit_status, 0) << looked.err;
  std::map<std::string, std::string> place_of_content;
  std::set<std::string> places;
  std::istringstream lines(looked.out);
  auto file = files.begin();
  for (std::string line; std::getline(lines, line); ++file) {
    ASSERT_NE(file, files.end()) << looked.out;
    // "<path>: a file of <size> bytes at <at>, then a 0 byte"
    const std::size_t at = line.find(" bytes at ");
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(", then a 0 byte")) << line;
    const std::string place = line.substr(at + 10, line.find(',', at) - at - 10);
    const auto [known, first] = place_of_content.emplace(file->second, place);
    if (first) {
      EXPECT_TRUE(places.insert(place).second) << file->first << " shares another's place";
    } else {
      EXPECT_EQ(place, known->second) << file->first << " has a place of its own";
    }
  }
  EXPECT_EQ(file, files.end()) << looked.out;

  if (!forms) return;
  if (what_is_at(s.path("forms")) == "nothing") make_dir(s.path("forms"));
  const run_result forms_linked =
      link({BUILTIN_TREE_FORMS_T, s.path("out/t.o")}, s.path("forms_t"));
  ASSERT_EQ(forms_linked.exit_status, 0) << forms_linked.err;
  const run_result listed = run({s.path("forms_t"), s.path("forms")});
  ASSERT_EQ(listed.exit_status, 0) << listed.err << listed.out;
  std::map<std::string, std::string> by_quoted_path;
  for (const auto& [path, bytes] : files) by_quoted_path[escaped(path)] = bytes;
  std::map<std::string, std::string> forms_of_content;
  std::istringstream form_lines(listed.out);
  std::size_t listed_files = 0;
  for (std::string line; std::getline(form_lines, line); ++listed_files) {
    SCOPED_TRACE(line.substr(0, 80));
    std::istringstream words(line);
    std::string number;
    std::string path;
    words >> number >> path;
    const auto file = by_quoted_path.find(path);
    ASSERT_NE(file, by_quoted_path.end());
    std::string encoding;
    std::uint64_t size = 0;
    std::string form_digest;
    std::string described;
    while (words >> encoding >> size >> form_digest) {
      std::string form_name = "forms/";
      const std::string form_file = s.path(form_name.append(number).append(".").append(encoding));
      const std::string form = read_file(form_file);
      EXPECT_EQ(form.size(), size);
      EXPECT_EQ(form_digest, digests ? sha256_of_file(form_file) : "-");
      described.append(encoding).append(" ").append(form);
      if (forms_of_content.contains(file->second)) continue;
      const run_result back =
          run({"/usr/bin/python3", BUILTIN_TREE_TESTS_DIR "/support/decompress.py", encoding,
               form_file});
      ASSERT_EQ(back.exit_status, 0) << back.err;
      EXPECT_TRUE(back.out == file->second) << "decompresses to " << back.out.size() << " bytes";
    }
    const auto [known, first] = forms_of_content.emplace(file->second, described);
    EXPECT_TRUE(first || known->second == described) << "other forms than a copy's";
    if (file->second.size() > 800 && file->second.find("Permission") == 0) {
      EXPECT_FALSE(described.empty()) << "text that compresses has no form";
    }
  }
  EXPECT_EQ(listed_files, files.size()) << listed.out;
}

const way ways_with_copies[] = {
    {"one run", 0, {}},
    {"one run, with digests and gzip", 0, {"--digest", "sha256", "--compress", "gzip"}},
    {"by one step", 1, {}},
    {"by steps", 3, {}},
    {"by steps, with digests and gzip", 3, {"--digest", "sha256", "--compress", "gzip"}},
};

// Each way lays the tree with copies in, then again after edits: one copy
// made other bytes, another made the bytes of a content that other files
// hold, and a new copy of a file; each edit changes that file alone.
TEST(same_contents, every_file_reads_its_own_bytes_and_copies_share_theirs) {
  if (const std::string missing = missing_encodings({"gzip"}); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  if (const std::string missing = missing_decoders({"gzip"}); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  for (const way& w : ways_with_copies) {
    SCOPED_TRACE(w.label);
    const scratch s;
    make_dir(s.path("in"));
    make_dir(s.path("out"));
    tree_files files = with_copies();
    write_tree(s, files);
    const bool digests = !w.options.empty();
    const run_result made = lay_in(s, w);
    ASSERT_EQ(made.exit_status, 0) << made.err;
    ASSERT_NO_FATAL_FAILURE(expect_tree(s, files, digests, digests));

    files["d/pkg4/icon.bin"] = noise(70000, 2);
    files["d/pkg5/LICENSE"] = files["d/pkg5/own"];
    files["d/pkg7/copy.bin"] = files["d/last.bin"];
    for (const char* edited : {"d/pkg4/icon.bin", "d/pkg5/LICENSE", "d/pkg7/copy.bin"}) {
      write_file(s.path(std::string("in/") + edited), files[edited]);
    }
    const run_result again = lay_in(s, w);
    ASSERT_EQ(again.exit_status, 0) << again.err;
    ASSERT_NO_FATAL_FAILURE(expect_tree(s, files, digests, digests));
  }
}

// A rebuild that keeps the forms of its last run, a shard's or a tree of one
// step's, lays in what a clean build lays in, byte for byte, after one copy
// was edited: the first file of its content, whose place the others took,
// or a later one, each to other bytes of its size; or one made the bytes of
// another content. The clean build is the same run without the last run's
// contents and index.
TEST(same_contents, a_rebuild_that_keeps_forms_after_a_copy_changed_is_a_clean_build) {
  const std::vector<std::string> encodings{"gzip", "br", "zstd"};
  if (const std::string missing = missing_encodings(encodings); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  if (const std::string missing = missing_decoders(encodings); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const std::vector<std::string> forms{"--digest",   "sha256", "--compress", "gzip",
                                       "--compress", "br",     "--compress", "zstd"};
  struct edit {
    const char* path;
    const char* bytes_of;  // the file whose bytes it takes; none: a byte changed
  };
  const edit edits[] = {
      {"d/pkg0/LICENSE", nullptr}, {"d/pkg7/LICENSE", nullptr}, {"d/pkg5/LICENSE", "d/pkg5/own"}};
  for (const int shards : {3, 0}) {
    for (const edit& e : edits) {
      SCOPED_TRACE(shards > 0 ? "by steps" : "one run, with a depfile");
      SCOPED_TRACE(e.path);
      const scratch s;
      make_dir(s.path("in"));
      make_dir(s.path("out"));
      way w{"", shards, forms};
      if (shards == 0) w.options.insert(w.options.end(), {"--depfile", s.path("out/t.o.d")});
      tree_files files = with_copies();
      write_tree(s, files);
      const run_result made = lay_in(s, w);
      ASSERT_EQ(made.exit_status, 0) << made.err;

      std::string& edited = files[e.path];
      if (e.bytes_of != nullptr) {
        edited = files[e.bytes_of];
      } else {
        edited[edited.size() / 2] = static_cast<char>(edited[edited.size() / 2] ^ 1);
      }
      write_file(s.path(std::string("in/") + e.path), edited);
      const run_result kept = lay_in(s, w);
      ASSERT_EQ(kept.exit_status, 0) << kept.err;
      const std::string kept_object = read_file(s.path("out/t.o"));
      ASSERT_NO_FATAL_FAILURE(expect_tree(s, files, true, true));

      std::vector<std::string> last_run{s.path("out/t.o.index")};
      if (shards > 0) {
        last_run.clear();
        for (int i = 0; i < shards; ++i) {
          const std::string list = s.path("out/p." + std::to_string(i) + "/list");
          last_run.insert(last_run.end(), {list + ".contents", list + ".index"});
        }
      }
      for (const std::string& file : last_run) ASSERT_EQ(std::remove(file.c_str()), 0) << file;
      const run_result clean = lay_in(s, w);
      ASSERT_EQ(clean.exit_status, 0) << clean.err;
      const std::string clean_object = read_file(s.path("out/t.o"));
      EXPECT_TRUE(kept_object == clean_object)
          << kept_object.size() << " bytes against " << clean_object.size();
    }
  }
}

// A tree whose files all hold bytes of their own, many of one size among
// them, is laid out byte for byte as the generator laid it out before it
// shared contents: the objects' SHA-256, for x86-64 Linux, where they were
// taken. One step of the steps lays out what one run does, on every machine.
TEST(same_contents, a_tree_without_copies_is_laid_out_as_before) {
  tree_files files;
  for (int i = 0; i < 40; ++i) {
    files["d/s" + std::to_string(i % 4) + "/f" + std::to_string(i)] =
        noise(static_cast<std::size_t>(i % 5 == 0 ? 70000 : 16 * (i % 3 + 1) + i % 2), i);
  }
  files["d/empty"] = "";
  std::set<std::string> contents;
  for (const auto& [path, bytes] : files) contents.insert(bytes);
  ASSERT_EQ(contents.size(), files.size());
  struct laid_before {
    way w;
    const char* sha256;
  };
  const laid_before before[] = {
      {{"one run", 0, {}}, "5bdb5fd9e4ea10c0bd0fbe1204fedf996b8bcd4d058dbb709000e179ddcbcab7"},
      {{"one run, with digests", 0, {"--digest", "sha256"}},
       "d445de065d830a62cef941025cab0a3cb1e8999af16c64ef0e400415cb8a5b43"},
      {{"by steps", 3, {}}, "2d602f185c495332984bbb5f4fa64a8bec057e15bfed8026c53df8bc91122684"},
      {{"by steps, with digests", 3, {"--digest", "sha256"}},
       "bbbdc360ab8d3f5e37c65895b756b8a0d7efe794771b7ae778b28c2824f36e14"},
  };
#if defined(__x86_64__) && defined(__linux__)
  const bool where_taken = true;
#else
  const bool where_taken = false;
#endif
  const scratch s;
  make_dir(s.path("in"));
  make_dir(s.path("out"));
  write_tree(s, files);
  for (const laid_before& b : before) {
    SCOPED_TRACE(b.w.label);
    const run_result made = lay_in(s, b.w);
    ASSERT_EQ(made.exit_status, 0) << made.err;
    if (where_taken) {
      EXPECT_EQ(sha256_of_file(s.path("out/t.o")), b.sha256);
    }
    if (b.w.shards > 0) continue;
    const std::string one_run = read_file(s.path("out/t.o"));
    way one_step = b.w;
    one_step.shards = 1;
    ASSERT_EQ(lay_in(s, one_step).exit_status, 0);
    EXPECT_TRUE(read_file(s.path("out/t.o")) == one_run) << "one step lays out another object";
  }
}

}  // namespace
