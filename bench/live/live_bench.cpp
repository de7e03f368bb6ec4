// A live tree's calls against what reading the same from disk costs, on
// trees of 50, 5,000 and 50,000 files of 4 KiB, 50 to a directory, two
// directories deep ("d3/d17/f42"). Each round measures every operation on
// each tree, ours and its baseline in turn, the order reversed every other
// round, and takes the ratio of the two; the table gives each ratio's median
// over the rounds, against its target. Then the resident memory that 1,000
// rewrites of one 12-byte file of the 5,000-file tree add, each followed by
// a read. Every call's answer is checked; a wrong one ends the program.
//
//   live_bench [--quick]
//
// --quick  a small run: 5 rounds of short measurements, the 50,000-file
//          tree left out
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tree_50000_tree.hpp"
#include "tree_5000_tree.hpp"
#include "tree_50_tree.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr std::size_t per_dir = 50;
constexpr std::size_t file_size = 4096;

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "live_bench: %s\n", why.c_str());
  std::exit(1);
}

struct bench_tree {
  std::size_t files;
  const builtin_tree::tree* tree;
  std::string root;
  std::size_t fanout;  // directories at each of the two levels
};

std::string file_path(std::size_t fanout, std::size_t i) {
  const std::size_t dir = i / per_dir;
  std::string path = "d";
  path.append(std::to_string(dir / fanout)).append("/d").append(std::to_string(dir % fanout));
  return path.append("/f").append(std::to_string(i % per_dir));
}

std::string content_of(std::size_t i, char mark) {
  std::string bytes(file_size, mark);
  const std::string name = std::to_string(i);
  bytes.replace(0, name.size(), name);
  return bytes;
}

// Writes `bytes` to `path`, made anew or, `over` it, where the file lies: a
// file system may write a file back to its disk as it is truncated, which
// would be measured with the reads that follow.
void write_file(const std::string& path, std::string_view bytes, bool over = false) {
  const int flags = over ? O_WRONLY : O_WRONLY | O_CREAT | O_TRUNC;
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::close(fd) != 0) {
    die("cannot write " + path);
  }
}

void make_tree(const bench_tree& t) {
  for (std::size_t i = 0; i < t.files; ++i) {
    const std::string path = t.root + "/" + file_path(t.fanout, i);
    if (i % per_dir == 0) {
      const std::string dir = path.substr(0, path.rfind('/'));
      ::mkdir(dir.substr(0, dir.rfind('/')).c_str(), 0755);
      ::mkdir(dir.c_str(), 0755);
    }
    write_file(path, content_of(i, 'a'));
  }
}

// The baselines: what reading the same from disk takes.
std::size_t disk_read(const std::string& path, std::string& into) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) die("cannot open " + path);
  into.resize(static_cast<std::size_t>(st.st_size));
  const ssize_t got = ::read(fd, into.data(), into.size());
  ::close(fd);
  if (got != st.st_size) die("cannot read " + path);
  return into.size();
}

// Lists `dir` and stats each entry; `down` lists each subdirectory too.
std::size_t disk_list(const std::string& dir, bool down) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) die("cannot list " + dir);
  std::size_t seen = 0;
  std::vector<std::string> below;
  while (const dirent* item = ::readdir(d)) {  // NOLINT(concurrency-mt-unsafe)
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) die("cannot stat");
    ++seen;
    if (down && S_ISDIR(st.st_mode)) below.push_back(dir + "/" + std::string(name));
  }
  ::closedir(d);
  for (const std::string& b : below) seen += disk_list(b, true);
  return seen;
}

// Seconds per call of `call`, run for at least `least`.
double per_call(const std::function<void()>& call, clock_type::duration least) {
  std::size_t calls = 0;
  const clock_type::time_point start = clock_type::now();
  clock_type::time_point now = start;
  do {
    call();
    ++calls;
    now = clock_type::now();
  } while (now - start < least);
  return std::chrono::duration<double>(now - start).count() / static_cast<double>(calls);
}

// The summed time of `timed` alone, each after `before` untimed, per call.
double per_call_after(const std::function<void()>& before, const std::function<void()>& timed,
                      clock_type::duration least) {
  std::size_t calls = 0;
  clock_type::duration spent{};
  const clock_type::time_point start = clock_type::now();
  do {
    before();
    const clock_type::time_point at = clock_type::now();
    timed();
    spent += clock_type::now() - at;
    ++calls;
  } while (clock_type::now() - start < least);
  return std::chrono::duration<double>(spent).count() / static_cast<double>(calls);
}

struct measure {
  std::string op;
  std::size_t files;
  double target;
  std::function<double(bool ours)> run;  // seconds per call
  std::vector<double> ratios{};
  std::vector<double> ours{};
};

// What the measures of one tree share: the files read by turns, across the
// tree.
struct tree_state {
  bench_tree t;
  std::vector<std::string> paths;
  std::size_t next = 0;
  std::string buffer;

  std::string path() { return paths[next++ % paths.size()]; }
  [[nodiscard]] std::string disk(const std::string& p) const { return t.root + "/" + p; }
};

long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc == 2 && std::string_view(argv[1]) == "--quick";
  if (argc > 2 || (argc == 2 && !quick)) die("usage: live_bench [--quick]");
  const int rounds = quick ? 5 : 9;
  const clock_type::duration least =
      quick ? std::chrono::milliseconds(5) : std::chrono::milliseconds(60);
  std::vector<bench_tree> trees{{50, &tree_50, BENCH_TREES "/50", 1},
                                {5000, &tree_5000, BENCH_TREES "/5000", 10}};
  if (!quick) trees.push_back({50000, &tree_50000, BENCH_TREES "/50000", 32});
  // Start-up is free: nothing has run before the first call.
  const long before_anything = resident_kib();
  for (const bench_tree& t : trees) make_tree(t);
  // Past the file clock's tick, so that the files' times settle.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  std::vector<measure> measures;
  std::vector<std::unique_ptr<tree_state>> states;
  for (const bench_tree& bt : trees) {
    tree_state* const s = states.emplace_back(std::make_unique<tree_state>()).get();
    s->t = bt;
    for (std::size_t i = 0; i < 64; ++i)
      s->paths.push_back(file_path(bt.fanout, i * bt.files / 64));
    const bench_tree& t = s->t;
    measures.push_back({"read_file", t.files, 3, [s, tree = bt.tree, least](bool ours) {
                          return per_call(
                              [&] {
                                const std::string p = s->path();
                                if (ours) {
                                  const auto [bytes, err] = tree->read_file(p);
                                  if (err || bytes.size() != file_size) die("read_file failed");
                                } else if (disk_read(s->disk(p), s->buffer) != file_size) {
                                  die("short read");
                                }
                              },
                              least);
                        }});
    measures.push_back({"find", t.files, 3, [s, tree = bt.tree, least](bool ours) {
                          return per_call(
                              [&] {
                                const std::string p = s->path();
                                if (ours) {
                                  const auto [found, err] = tree->find(p);
                                  if (err || found->size() != file_size) die("find failed");
                                } else if (disk_read(s->disk(p), s->buffer) != file_size) {
                                  die("short read");
                                }
                              },
                              least);
                        }});
    measures.push_back({"read_dir", t.files, 3, [s, tree = bt.tree, least](bool ours) {
                          return per_call(
                              [&] {
                                if (ours) {
                                  if (tree->read_dir("d0/d0").entries.size() != per_dir) {
                                    die("read_dir gave another listing");
                                  }
                                } else if (disk_list(s->t.root + "/d0/d0", false) != per_dir) {
                                  die("short listing");
                                }
                              },
                              least);
                        }});
    const std::size_t entries = t.files + t.files / per_dir + t.fanout;
    measures.push_back(
        {"walk(\".\")", t.files, 2, [s, tree = bt.tree, least, entries](bool ours) {
           return per_call(
               [&] {
                 std::size_t seen = 0;
                 if (ours) {
                   if (tree->walk(".",
                                  [&](std::string_view, const builtin_tree::entry&) { ++seen; })) {
                     die("walk failed");
                   }
                 } else {
                   seen = disk_list(s->t.root, true);
                 }
                 if (seen != entries) die("walk saw another count");
               },
               least);
         }});
    // Each read after its file was written over with another content.
    measures.push_back({"read_file, changed", t.files, 3, [s, tree = bt.tree, least](bool ours) {
                          std::string p;
                          std::string want;
                          char mark = 'b';
                          return per_call_after(
                              [&] {
                                p = s->path();
                                mark = mark == 'z' ? 'b' : static_cast<char>(mark + 1);
                                want = content_of(0, mark);
                                write_file(s->disk(p), want, true);
                              },
                              [&] {
                                if (ours) {
                                  if (tree->read_file(p).bytes != want)
                                    die("read_file gave another content");
                                } else if (disk_read(s->disk(p), s->buffer) != file_size) {
                                  die("short read");
                                }
                              },
                              least);
                        }});
  }
  // Once each first: the first call walks the tree, and reads what it asks for.
  for (measure& m : measures) m.run(true);
  for (int round = 0; round < rounds; ++round) {
    for (measure& m : measures) {
      const bool ours_first = round % 2 == 0;
      const double first = m.run(ours_first);
      const double second = m.run(!ours_first);
      const double ours = ours_first ? first : second;
      const double disk = ours_first ? second : first;
      m.ratios.push_back(ours / disk);
      m.ours.push_back(ours);
    }
  }

  std::printf("| operation | files | ours, us | ours / disk | target |\n");
  std::printf("| --- | ---: | ---: | ---: | --- |\n");
  int met = 0;
  for (const measure& m : measures) {
    const double r = median(m.ratios);
    const bool ok = r <= m.target;
    met += ok ? 1 : 0;
    std::printf("| %s | %zu | %.2f | %.2f | <= %g: %s |\n", m.op.c_str(), m.files,
                median(m.ours) * 1e6, r, m.target, ok ? "met" : "MISSED");
  }

  // Memory: 1,000 rewrites of one 12-byte file of the 5,000-file tree.
  const bench_tree& t = trees[1];
  const std::string small = "d0/d0/f1";
  write_file(t.root + "/" + small, "012345678901");
  static_cast<void>(t.tree->read_file(small));
  const long before = resident_kib();
  constexpr int rewrites = 1000;
  for (int i = 0; i < rewrites; ++i) {
    char bytes[16];
    std::snprintf(bytes, sizeof bytes, "%012d", i);
    write_file(t.root + "/" + small, bytes, true);
    if (t.tree->read_file(small).bytes != bytes) die("read_file missed a rewrite");
  }
  const long after = resident_kib();
  // The file's bytes and a record per entry of its directory, each time.
  const long bound_kib = rewrites * static_cast<long>(12 + 64 * per_dir) / 1024;
  const bool memory_ok = after - before <= bound_kib;
  met += memory_ok ? 1 : 0;
  std::printf(
      "\nResident memory: %ld KiB before the first call; %ld KiB before %d rewrites of one "
      "12-byte file of the 5,000-file tree, each followed by a read_file, %ld KiB after: "
      "%ld KiB more, target <= %ld KiB: %s\n",
      before_anything, before, rewrites, after, after - before, bound_kib,
      memory_ok ? "met" : "MISSED");
  std::printf("\nTargets met: %d of %zu. Ratios: medians of %d rounds.\n", met, measures.size() + 1,
              rounds);
  return 0;
}
