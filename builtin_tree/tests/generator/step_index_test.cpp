// A step's index and the forms that its last run left
// (generator/steps/step_index.cpp), a shard's and a tree of one step's: a
// step run again takes the forms of each file whose bytes are those it laid
// in before, and makes the others'; what is not whole or not its own it
// does not take at all. What it took shows by a form written over in the
// contents, which only a form taken carries on into the object; the forms
// it made are read back by other decoders (support/decompress.py).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "generator_run.hpp"
#include "generator_steps.hpp"
#include "linking.hpp"
#include "missing.hpp"
#include "process.hpp"
#include "scratch.hpp"

namespace {

using namespace builtin_tree::testing;

const std::string decompress = BUILTIN_TREE_TESTS_DIR "/support/decompress.py";
const std::vector<std::string> encodings{"gzip", "br", "zstd"};
const std::vector<std::string> every_encoding{"--compress", "gzip",       "--compress",
                                              "br",         "--compress", "zstd"};

// Text of `lines` lines that names `name`, which every encoding makes
// smaller.
std::string text(const std::string& name, int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i) out += name + " says line " + std::to_string(i * 7) + "\n";
  return out;
}

// The records of a step's file, "<length>:<bytes>\n" one after another.
std::vector<std::string> records_of(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t colon = bytes.find(':', at);
    const std::size_t size = std::stoul(bytes.substr(at, colon - at));
    out.push_back(bytes.substr(colon + 1, size));
    at = colon + 1 + size + 1;
  }
  return out;
}

std::string joined(const std::vector<std::string>& records) {
  std::string out;
  for (const std::string& r : records) out += std::to_string(r.size()) + ":" + r + "\n";
  return out;
}

std::uint64_t little_u64(const std::string& bytes, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8U | static_cast<unsigned char>(bytes.at(at + i));
  return v;
}

void put_little_u64(std::string& bytes, std::size_t at, std::uint64_t v) {
  for (std::size_t i = 0; i < 8; ++i) bytes.at(at + i) = static_cast<char>((v >> (8 * i)) & 0xFFU);
}

// The index as the layout writes it: the kind, the digest, the makers of
// gzip, br and zstd, the contents' size and where in them the files'
// offsets count from; then six records a file: its tree path, its source,
// size, offset, where what was laid in for it ends, and the forms that
// follow it.
constexpr std::size_t head_records = 7;
constexpr std::size_t entry_records = 6;

// The index record of `field` (0 to 5) of the file at `tree_path`.
std::size_t entry_record(const std::vector<std::string>& index, const std::string& tree_path,
                         std::size_t field) {
  for (std::size_t i = head_records; i + entry_records <= index.size(); i += entry_records) {
    if (index[i] == tree_path) return i + field;
  }
  throw std::runtime_error("no file " + tree_path + " in the index");
}

std::uint64_t origin(const std::vector<std::string>& index) { return std::stoull(index.at(6)); }

// Where the file at `tree_path` lies in the contents.
std::uint64_t content_at(const std::vector<std::string>& index, const std::string& tree_path) {
  return origin(index) + std::stoull(index[entry_record(index, tree_path, 3)]);
}

// Where the record of the form in `encoding` (0 to 2) of the file at
// `tree_path` lies in the contents: after the content's 0 byte, at the
// next multiple of 16 from the origin, one of 16 bytes for each form in the
// order of the encodings. Every file here has all three.
std::size_t record_at(const std::vector<std::string>& index, const std::string& tree_path,
                      std::size_t encoding) {
  const std::uint64_t size = std::stoull(index[entry_record(index, tree_path, 2)]);
  const std::uint64_t offset = std::stoull(index[entry_record(index, tree_path, 3)]);
  return origin(index) + (offset + size + 1 + 15) / 16 * 16 + 16 * encoding;
}

// The files of in/d, laid in with every encoding by a shard, or by one
// step with a depfile, as a build runs it.
struct step_fixture {
  bool one_step;
  scratch s;
  steps st{s, {"d"}, 1, every_encoding};

  explicit step_fixture(bool by_one_step) : one_step(by_one_step) {
    make_dir(s.path("in"));
    make_dir(s.path("in/d"));
    make_dir(s.path("out"));
    make_dir(s.path("forms"));
    for (const char* name : {"a", "b", "c", "d"}) {
      write_file(s.path("in/d/") + name + ".txt", text(name, 60 + name[0]));
    }
  }

  [[nodiscard]] std::string object() const { return s.path(one_step ? "out/t.o" : "out/steps.o"); }
  [[nodiscard]] std::string contents() const {
    return one_step ? object() : s.path("out/p.0/list.contents");
  }
  [[nodiscard]] std::string index() const {
    return one_step ? object() + ".index" : s.path("out/p.0/list.index");
  }

  // The step run again, with nothing else: the shard and the object step
  // made of it, or the one step.
  [[nodiscard]] run_result again() const {
    if (!one_step) {
      const run_result r = st.shard(0);
      return r.exit_status != 0 ? r : st.object();
    }
    std::vector<std::string> argv{generator,   "--variable",    "t",      "--output",  object(),
                                  "--depfile", object() + ".d", "--base", s.path("in")};
    argv.insert(argv.end(), every_encoding.begin(), every_encoding.end());
    argv.emplace_back("d");
    return run(argv);
  }

  // Every step; the object's bytes.
  [[nodiscard]] std::string lay() const {
    const run_result r = one_step ? again() : st.all();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return read_file(object());
  }

  // Writes `marker` over the form in `encoding` of the file at `tree_path`
  // in the contents, as many bytes as it has.
  void write_over(const std::string& tree_path, std::size_t encoding, char marker) const {
    const std::vector<std::string> index = records_of(read_file(this->index()));
    std::string bytes = read_file(contents());
    const std::size_t record = record_at(index, tree_path, encoding);
    const std::uint64_t at = content_at(index, tree_path) + little_u64(bytes, record);
    const std::uint64_t size = little_u64(bytes, record + 8);
    bytes.replace(at, size, std::string(size, marker));
    write_file(contents(), bytes);
  }

  // Each file's forms as the object holds them, by tree path and encoding.
  [[nodiscard]] std::map<std::string, std::map<std::string, std::string>> forms() const {
    const run_result linked = link({BUILTIN_TREE_FORMS_T, object()}, s.path("forms_t"));
    EXPECT_EQ(linked.exit_status, 0) << linked.err;
    const run_result listed = run({s.path("forms_t"), s.path("forms")});
    EXPECT_EQ(listed.exit_status, 0) << listed.err << listed.out;
    std::map<std::string, std::map<std::string, std::string>> out;
    std::istringstream lines(listed.out);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string number;
      std::string path;
      words >> number >> path;
      std::string encoding;
      std::string size;
      std::string digest;
      while (words >> encoding >> size >> digest) {
        std::string form = "forms/";
        form.append(number).append(".").append(encoding);
        out[path.substr(1, path.size() - 2)][encoding] = read_file(s.path(form));
      }
    }
    return out;
  }

  // What the form in `encoding` of the file at `tree_path` decompresses to.
  [[nodiscard]] std::string decoded(const std::string& form, const std::string& encoding) const {
    write_file(s.path("form"), form);
    const run_result back = run({"/usr/bin/python3", decompress, encoding, s.path("form")});
    EXPECT_EQ(back.exit_status, 0) << back.err;
    return back.out;
  }
};

std::string skip_reason() {
  if (std::string missing = missing_encodings(encodings); !missing.empty()) return missing;
  return missing_decoders(encodings);
}

const bool ways[] = {false, true};  // by a shard, by one step

// A file changed keeps its size, so that only its bytes tell it; one that is
// not changed is not compressed again: the bytes written over its form are
// what the object holds.
TEST(step_index, a_step_run_again_takes_the_forms_of_the_files_whose_bytes_are_the_same) {
  if (const std::string missing = skip_reason(); !missing.empty()) GTEST_SKIP() << missing;
  for (const bool one_step : ways) {
    SCOPED_TRACE(one_step ? "one step" : "a shard");
    const step_fixture f(one_step);
    static_cast<void>(f.lay());
    f.write_over("d/b.txt", 0, 'B');
    f.write_over("d/c.txt", 0, 'C');
    std::string changed = read_file(f.s.path("in/d/c.txt"));
    changed[changed.size() / 2] = changed[changed.size() / 2] == 'x' ? 'y' : 'x';
    write_file(f.s.path("in/d/c.txt"), changed);
    static_cast<void>(f.lay());

    const auto forms = f.forms();
    ASSERT_EQ(forms.size(), 4U);
    EXPECT_EQ(forms.at("d/b.txt").at("gzip"),
              std::string(forms.at("d/b.txt").at("gzip").size(), 'B'));
    for (const auto& [path, by_encoding] : forms) {
      const std::string content = read_file(f.s.path("in/" + path));
      for (const auto& [encoding, form] : by_encoding) {
        if (path == "d/b.txt" && encoding == "gzip") continue;
        SCOPED_TRACE(path);
        SCOPED_TRACE(encoding);
        EXPECT_TRUE(f.decoded(form, encoding) == content);
      }
    }
  }
}

// A shard's contents may end at the 0 byte that their last file, an empty
// one, shares with the content before it, of 16 bytes and no form: the
// shard run again takes its forms all the same. (A tree of one step's go on
// with its table.)
TEST(step_index, contents_that_end_in_a_shared_zero_byte_are_taken) {
  if (const std::string missing = skip_reason(); !missing.empty()) GTEST_SKIP() << missing;
  const step_fixture f(false);
  write_file(f.s.path("in/d/z16"), "0123456789abcdef");
  write_file(f.s.path("in/d/zz"), "");
  static_cast<void>(f.lay());
  const std::vector<std::string> index = records_of(read_file(f.index()));
  ASSERT_EQ(content_at(index, "d/zz"), content_at(index, "d/z16") + 16);
  ASSERT_EQ(content_at(index, "d/zz") + 1, read_file(f.contents()).size());
  f.write_over("d/b.txt", 0, 'B');
  static_cast<void>(f.lay());
  const std::string gzip = f.forms().at("d/b.txt").at("gzip");
  EXPECT_TRUE(gzip == std::string(gzip.size(), 'B')) << "the form was made anew";
}

// What a step that takes forms from its last run lays in is what one that
// has none lays in, byte for byte: after files changed, grew, came and
// went.
TEST(step_index, the_object_of_forms_taken_is_that_of_forms_made) {
  if (const std::string missing = skip_reason(); !missing.empty()) GTEST_SKIP() << missing;
  for (const bool one_step : ways) {
    SCOPED_TRACE(one_step ? "one step" : "a shard");
    const step_fixture f(one_step);
    static_cast<void>(f.lay());
    write_file(f.s.path("in/d/a.txt"), text("a", 10));
    write_file(f.s.path("in/d/e.txt"), text("e", 90));
    write_file(f.s.path("in/d/empty"), "");
    ASSERT_EQ(std::remove(f.s.path("in/d/d.txt").c_str()), 0);
    const std::string kept = f.lay();
    ASSERT_EQ(std::remove(f.contents().c_str()), 0);
    ASSERT_EQ(std::remove(f.index().c_str()), 0);
    const std::string made = f.lay();
    ASSERT_FALSE(made.empty());
    EXPECT_TRUE(kept == made) << kept.size() << " bytes against " << made.size();
  }
}

// Each damage to the index or the contents of the last run makes the step
// take none of it: the form written over does not reach the object, which
// is then the object of a step that made every form; or, for a maker that
// differs, none of that encoding's forms. Without damage it is taken. The
// contents of a tree of one step are its object.
TEST(step_index, what_is_not_whole_or_not_this_generators_is_not_taken) {
  if (const std::string missing = skip_reason(); !missing.empty()) GTEST_SKIP() << missing;
  using damage = std::function<void(std::vector<std::string> & index, std::string & contents)>;
  struct row {
    const char* name;
    damage apply;
    bool taken;
  };
  const auto cut_contents = [](std::vector<std::string>& index, std::string& contents) {
    contents.resize(contents.size() / 2);
    index[5] = std::to_string(contents.size());
  };
  const std::vector<row> rows{
      {"none", [](std::vector<std::string>&, std::string&) {}, true},
      {"the contents a byte short",
       [](std::vector<std::string>&, std::string& contents) { contents.pop_back(); }, false},
      {"the contents a byte longer",
       [](std::vector<std::string>&, std::string& contents) { contents.push_back('\0'); }, false},
      {"the contents cut in half, as the index says", cut_contents, false},
      {"an index of another kind",
       [](std::vector<std::string>& index, std::string&) { index[0] = "builtin-tree index 5"; },
       false},
      {"a form's size past the end",
       [](std::vector<std::string>& index, std::string& contents) {
         put_little_u64(contents, record_at(index, "d/d.txt", 2) + 8, contents.size());
       },
       false},
      {"a form's offset past the end",
       [](std::vector<std::string>& index, std::string& contents) {
         put_little_u64(contents, record_at(index, "d/d.txt", 1), contents.size());
       },
       false},
      {"a form before its records",
       [](std::vector<std::string>& index, std::string& contents) {
         put_little_u64(contents, record_at(index, "d/d.txt", 0), 16);
       },
       false},
      {"a file's offset past the end",
       [](std::vector<std::string>& index, std::string& contents) {
         index[entry_record(index, "d/d.txt", 3)] = std::to_string(contents.size() + 16);
       },
       false},
      {"a file's end past the end",
       [](std::vector<std::string>& index, std::string& contents) {
         index[entry_record(index, "d/d.txt", 4)] = std::to_string(contents.size() + 1);
       },
       false},
      {"a file's end before its forms",
       [](std::vector<std::string>& index, std::string&) {
         const std::uint64_t size = std::stoull(index[entry_record(index, "d/d.txt", 2)]);
         const std::uint64_t offset = std::stoull(index[entry_record(index, "d/d.txt", 3)]);
         index[entry_record(index, "d/d.txt", 4)] = std::to_string(offset + size + 1);
       },
       false},
      {"a file's size past the end",
       [](std::vector<std::string>& index, std::string& contents) {
         index[entry_record(index, "d/d.txt", 2)] = std::to_string(contents.size());
       },
       false},
      {"a form of an encoding the run did not make",
       [](std::vector<std::string>& index, std::string&) { index[2] = ""; }, false},
      {"gzip's forms made by another version of zlib",
       [](std::vector<std::string>& index, std::string&) {
         index[2].replace(0, index[2].find(" level"), "zlib 0.0.1");
       },
       false},
      {"the makers of gzip and br swapped",
       [](std::vector<std::string>& index, std::string&) { std::swap(index[2], index[3]); }, false},
      {"the index cut short in a file's records",
       [](std::vector<std::string>& index, std::string&) { index.pop_back(); }, false},
  };
  for (const bool one_step : ways) {
    for (const row& r : rows) {
      SCOPED_TRACE(r.name);
      SCOPED_TRACE(one_step ? "one step" : "a shard");
      const step_fixture f(one_step);
      const std::string made = f.lay();
      f.write_over("d/b.txt", 0, 'B');
      std::vector<std::string> index = records_of(read_file(f.index()));
      std::string contents = read_file(f.contents());
      r.apply(index, contents);
      write_file(f.index(), joined(index));
      write_file(f.contents(), contents);
      const run_result again = f.again();
      ASSERT_EQ(again.exit_status, 0) << again.err;
      EXPECT_EQ(again.err, "");
      const std::string laid = read_file(f.object());
      EXPECT_EQ(laid == made, !r.taken);
      const std::string gzip = f.forms().at("d/b.txt").at("gzip");
      EXPECT_EQ(gzip == std::string(gzip.size(), 'B'), r.taken);
      // The step wrote its index and contents anew, whole.
      const std::vector<std::string> written = records_of(read_file(f.index()));
      ASSERT_GT(written.size(), head_records);
      EXPECT_EQ(written[0], "builtin-tree index 6");
      EXPECT_EQ(written[5], std::to_string(read_file(f.contents()).size()));
    }
  }
}

// An index cut anywhere in its records is refused by the object step, which
// names it, where the shard is not run again: the shard's own damage is
// not taken for a tree.
TEST(step_index, the_object_step_refuses_an_index_not_whole) {
  if (const std::string missing = skip_reason(); !missing.empty()) GTEST_SKIP() << missing;
  const step_fixture f(false);
  static_cast<void>(f.lay());
  std::vector<std::string> index = records_of(read_file(f.index()));
  index.pop_back();
  write_file(f.index(), joined(index));
  const run_result object = f.st.object();
  EXPECT_EQ(object.exit_status, 1);
  EXPECT_EQ(object.err, "builtin-tree-gen: " + f.index() +
                            ": is not a file of this builtin-tree-gen; build the tree again\n");
}

}  // namespace
