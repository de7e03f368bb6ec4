// Lookup in the built-in trees (see README.md), against the common
// alternative design, one index of every full path of the tree, in two forms
// built here at start-up from the same tree: a sorted vector searched by
// binary search, and a hash map. Per tree, ours and both indexes answer the
// same three queries: read_file of a file three elements deep, read_dir of a
// directory two elements deep, and read_file of a name that is not there. And
// valid_path of a 200-byte path of ASCII, and of one of mixed UTF-8. Every
// benchmark checks what each call returns, and reports the heap allocations
// per call, allocs_per_op, which must be 0.
#include <benchmark/benchmark.h>
#include <builtin_tree/tree.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "allocation_count.hpp"
#include "bench_trees.hpp"
#include "tree_shape.hpp"

namespace {

// Runs `call(path)` in the timed loop until it returns false, which ends the
// benchmark with an error, and counts the allocations of the loop. The path
// goes through DoNotOptimize at each call, so that no design can have its
// work on a constant path done once, outside the loop.
template <class Call>
void measure(benchmark::State& state, std::string_view path, const Call& call) {
  const std::size_t before = allocation_count();
  for (auto _ : state) {
    std::string_view query = path;
    benchmark::DoNotOptimize(query);
    if (!call(query)) {
      state.SkipWithError("the call did not return what the tree holds");
      break;
    }
  }
  state.counters["allocs_per_op"] = benchmark::Counter(
      static_cast<double>(allocation_count() - before), benchmark::Counter::kAvgIterations);
}

// What an index answers for a path: a file's bytes or a directory's
// listing, both pointing into the tree, as the tree's own calls return them.
struct answer {
  bool is_dir = false;
  std::string_view bytes;
  builtin_tree::listing entries;
};

// Every full path of a tree, in byte order, with what each names (answers[i]
// for paths[i]), and a hash map from each path to its i. Both searches take
// the query as it is: the sorted search compares the std::string_view with
// the std::strings directly, with no copy of the query into a std::string.
// Holds views of its own strings, so it stays where it was made.
class path_index {
 public:
  explicit path_index(const builtin_tree::tree& tree);
  path_index(const path_index&) = delete;
  path_index& operator=(const path_index&) = delete;
  path_index(path_index&&) = delete;
  path_index& operator=(path_index&&) = delete;
  ~path_index() = default;

  [[nodiscard]] const answer* sorted_find(std::string_view path) const noexcept {
    const auto it = std::lower_bound(paths_.begin(), paths_.end(), path);
    if (it == paths_.end() || *it != path) return nullptr;
    return &answers_[static_cast<std::size_t>(it - paths_.begin())];
  }
  [[nodiscard]] const answer* hash_find(std::string_view path) const noexcept {
    const auto it = by_path_.find(path);
    return it == by_path_.end() ? nullptr : &answers_[it->second];
  }
  [[nodiscard]] std::size_t size() const noexcept { return paths_.size(); }

 private:
  std::vector<std::string> paths_;
  std::vector<answer> answers_;
  std::unordered_map<std::string_view, std::size_t> by_path_;
};

// Walks the whole tree, taking each entry's answer from the tree's own
// read_file or read_dir; the root, ".", is left out, as no query names it.
path_index::path_index(const builtin_tree::tree& tree) {
  std::vector<std::pair<std::string, answer>> all;
  const auto err = tree.walk(".", [&](std::string_view path, const builtin_tree::entry& e) {
    answer a;
    a.is_dir = e.is_dir();
    if (a.is_dir) {
      a.entries = tree.read_dir(path).entries;
    } else {
      a.bytes = tree.read_file(path).bytes;
    }
    all.emplace_back(std::string(path), a);
  });
  if (err) {
    static_cast<void>(std::fprintf(stderr, "lookup_bench: %s\n", err->text().c_str()));
    std::abort();
  }
  // The walk goes down each directory before its next sibling, which is not
  // byte order of the full paths where a name sorts below "/".
  std::sort(all.begin(), all.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  paths_.reserve(all.size());
  answers_.reserve(all.size());
  for (auto& [path, a] : all) {
    paths_.push_back(std::move(path));
    answers_.push_back(a);
  }
  by_path_.reserve(paths_.size());
  for (std::size_t i = 0; i < paths_.size(); ++i) by_path_.emplace(paths_[i], i);
}

// Google Benchmark keeps each benchmark it registers for the rest of the
// program, which clang's analyzer takes for a leak of the registration's new.
// NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks)
template <class Call>
void register_call(const std::string& name, std::string path, Call call) {
  benchmark::RegisterBenchmark(
      name.c_str(),
      [path = std::move(path), call](benchmark::State& state) { measure(state, path, call); });
}

// <op>/sorted_index/<entries> and <op>/hash_map/<entries>: the index's
// search for `path`, whose answer `right` judges.
template <class Right>
void register_index_calls(const std::string& op, const std::string& entries,
                          const path_index& index, const std::string& path, Right right) {
  register_call(op + "/sorted_index/" + entries, path, [&index, right](std::string_view p) {
    const answer* a = index.sorted_find(p);
    benchmark::DoNotOptimize(a);
    return right(a);
  });
  register_call(op + "/hash_map/" + entries, path, [&index, right](std::string_view p) {
    const answer* a = index.hash_find(p);
    benchmark::DoNotOptimize(a);
    return right(a);
  });
}

// <op>/<design>/<entries> for the three operations and the three designs:
// ours (the tree's own calls), sorted_index and hash_map.
void register_tree(const bench_tree& t, const path_index& index) {
  const builtin_tree::tree& tree = *t.tree;
  const int fanout = t.fanout;
  const std::string entries = std::to_string(tree_shape::entries(fanout));

  const std::string file = tree_shape::deep_file(fanout);
  register_call("read_file/ours/" + entries, file, [&tree](std::string_view p) {
    const builtin_tree::file_result r = tree.read_file(p);
    benchmark::DoNotOptimize(r.bytes.data());
    return !r.err && r.bytes == tree_shape::deep_content;
  });
  register_index_calls("read_file", entries, index, file, [](const answer* a) {
    return a != nullptr && !a->is_dir && a->bytes == tree_shape::deep_content;
  });

  const std::string dir = tree_shape::deep_dir(fanout);
  const auto children = static_cast<std::size_t>(fanout);
  register_call("read_dir/ours/" + entries, dir, [&tree, children](std::string_view p) {
    const builtin_tree::dir_result r = tree.read_dir(p);
    benchmark::DoNotOptimize(r.entries.data());
    return !r.err && r.entries.size() == children;
  });
  register_index_calls("read_dir", entries, index, dir, [children](const answer* a) {
    return a != nullptr && a->is_dir && a->entries.size() == children;
  });

  const std::string miss = tree_shape::deep_miss(fanout);
  register_call("read_file_miss/ours/" + entries, miss, [&tree](std::string_view p) {
    const builtin_tree::file_result r = tree.read_file(p);
    benchmark::DoNotOptimize(r.err);
    return r.err && r.err->reason == "file does not exist";
  });
  register_index_calls("read_file_miss", entries, index, miss,
                       [](const answer* a) { return a == nullptr; });
}
// NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)

// 200 bytes: `element` repeated, joined by slashes, and the rest filled with
// ASCII, in an element of its own where there is room for one.
std::string path_of_200_bytes(std::string_view element) {
  constexpr std::size_t size = 200;
  std::string path(element);
  while (path.size() + 1 + element.size() <= size) path.append("/").append(element);
  if (path.size() + 2 <= size) path += '/';
  path.append(size - path.size(), 'z');
  return path;
}

void valid_path_of(benchmark::State& state, const std::string& path) {
  measure(state, path, [](std::string_view p) {
    const bool valid = builtin_tree::valid_path(p);
    benchmark::DoNotOptimize(valid);
    return valid;
  });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(path.size()));
}

// ASCII only.
void valid_path_ascii_200_bytes(benchmark::State& state) {
  valid_path_of(state, path_of_200_bytes("dir-name"));
}

// Each element "a", U+00E9, U+20AC and U+1F600: UTF-8 sequences of 1, 2, 3
// and 4 bytes.
void valid_path_utf8_200_bytes(benchmark::State& state) {
  valid_path_of(state, path_of_200_bytes("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
}

}  // namespace

int main(int argc, char** argv) {
  // The indexes are built before any benchmark runs, untimed, and live
  // until the end.
  std::vector<std::unique_ptr<const path_index>> indexes;
  for (const bench_tree& t : bench_trees()) {
    indexes.push_back(std::make_unique<const path_index>(*t.tree));
    if (indexes.back()->size() + 1 != static_cast<std::size_t>(tree_shape::entries(t.fanout))) {
      static_cast<void>(std::fprintf(stderr,
                                     "lookup_bench: the tree of fanout %d holds %zu "
                                     "entries below its root, not the shape's\n",
                                     t.fanout, indexes.back()->size()));
      return 1;
    }
    register_tree(t, *indexes.back());
  }
  // NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks): as in register_call
  benchmark::RegisterBenchmark("valid_path_ascii_200_bytes", valid_path_ascii_200_bytes);
  benchmark::RegisterBenchmark("valid_path_utf8_200_bytes", valid_path_utf8_200_bytes);
  // NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
