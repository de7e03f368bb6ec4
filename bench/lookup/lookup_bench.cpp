// Lookup in the built-in trees (see README.md): read_dir of a deep directory,
// read_file of a deep file and of a name that is not there, in each tree; and
// valid_path of a 200-byte path. Every benchmark reports the heap
// allocations per call, allocs_per_op, which must be 0.
#include <benchmark/benchmark.h>
#include <builtin_tree/tree.hpp>

#include <cstddef>
#include <string>

#include "allocation_count.hpp"
#include "bench_trees.hpp"
#include "tree_shape.hpp"

namespace {

// Runs `call` in the timed loop until it returns false, which ends the
// benchmark with an error, and counts the allocations of the loop.
template <class Call>
void measure(benchmark::State& state, const Call& call) {
  const std::size_t before = allocation_count();
  for (auto _ : state) {
    if (!call()) {
      state.SkipWithError("the call did not return what the tree holds");
      break;
    }
  }
  state.counters["allocs_per_op"] = benchmark::Counter(
      static_cast<double>(allocation_count() - before), benchmark::Counter::kAvgIterations);
}

void register_tree(const bench_tree& t) {
  const builtin_tree::tree& tree = *t.tree;
  const int fanout = t.fanout;
  const std::string entries =
      std::to_string(1 + fanout + fanout * fanout + fanout * fanout * fanout);
  benchmark::RegisterBenchmark(
      ("read_dir_deep/" + entries).c_str(), [&tree, fanout](benchmark::State& state) {
        const std::string path = tree_shape::deep_dir(fanout);
        measure(state, [&] {
          const builtin_tree::dir_result r = tree.read_dir(path);
          benchmark::DoNotOptimize(r.entries.data());
          return !r.err && r.entries.size() == static_cast<std::size_t>(fanout);
        });
      });
  benchmark::RegisterBenchmark(("read_file_deep/" + entries).c_str(),
                               [&tree, fanout](benchmark::State& state) {
                                 const std::string path = tree_shape::deep_file(fanout);
                                 measure(state, [&] {
                                   const builtin_tree::file_result r = tree.read_file(path);
                                   benchmark::DoNotOptimize(r.bytes.data());
                                   return !r.err && r.bytes == tree_shape::deep_content;
                                 });
                               });
  benchmark::RegisterBenchmark(("read_file_miss/" + entries).c_str(),
                               [&tree, fanout](benchmark::State& state) {
                                 const std::string path = tree_shape::deep_miss(fanout);
                                 measure(state, [&] {
                                   const builtin_tree::file_result r = tree.read_file(path);
                                   benchmark::DoNotOptimize(r.err);
                                   return r.err && r.err->reason == "file does not exist";
                                 });
                               });
}

// 200 bytes: elements of ASCII and two-byte UTF-8, joined by slashes.
std::string path_of_200_bytes() {
  std::string path;
  for (int i = 0; path.size() < 190; ++i) {
    if (i != 0) path += '/';
    path.append("caf\xc3\xa9-").append(std::to_string(i));
  }
  path += '/';
  path.append(200 - path.size(), 'z');
  return path;
}

void valid_path_200_bytes(benchmark::State& state) {
  const std::string path = path_of_200_bytes();
  measure(state, [&] {
    const bool valid = builtin_tree::valid_path(path);
    benchmark::DoNotOptimize(valid);
    return valid;
  });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * path.size()));
}

}  // namespace

int main(int argc, char** argv) {
  for (const bench_tree& t : bench_trees()) register_tree(t);
  benchmark::RegisterBenchmark("valid_path_200_bytes", valid_path_200_bytes);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
