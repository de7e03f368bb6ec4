#!/usr/bin/env bash
# Lookup benchmarks (see README.md beside this file): builds the CMake project
# here, whose trees of about 1,000, 100,000 and 1,000,000 entries are made at
# build time and laid in by builtin_tree_embed(), runs its Google Benchmark
# program and prints each operation's time by tree size, the ratio of the
# largest tree's to the smallest's, and the heap allocations per call (also
# written to <work>/results.md).
#
#   bench/lookup/run.sh [--quick]
#
# --quick  a small run for CI: the 1,000-entry tree only, short runs
# CXX      the C++ compiler (default c++)
# TMPDIR   where the work directory is made (default /tmp); it is removed at
#          the end
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)

quick=0
while (($#)); do
  case $1 in
    --quick) quick=1 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown argument \"$1\" (try --help)" >&2; exit 2 ;;
  esac
  shift
done
if ((quick)); then
  fanouts="10" min_time=0.01 repetitions=1
else
  fanouts="10;46;100" min_time=0.5 repetitions=5
fi
started=$SECONDS
jobs=$(nproc 2>/dev/null || echo 2)
cxx=$(command -v "${CXX:-c++}") || { echo "run.sh: no C++ compiler \"${CXX:-c++}\"" >&2; exit 1; }

. "$here/../common.sh"

# What the benchmarks need, installed where missing.
"$here/../../dependencies.sh" bench

work=$(mktemp -d "${TMPDIR:-/tmp}/builtin_tree-bench-lookup.XXXXXX")
trap 'rm -rf "$work"' EXIT

logged() {
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    echo "run.sh: failed: $*" >&2
    tail -n 30 "$log" >&2
    exit 1
  fi
}

say "building the benchmark and its trees (fanouts $fanouts) in $work"
build_started=$SECONDS
logged "$work/configure.log" cmake -S "$here" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DBENCH_LOOKUP_FANOUTS="$fanouts"
logged "$work/build.log" cmake --build "$work/build" -j"$jobs"
build_seconds=$((SECONDS - build_started))

say "running, $repetitions repetitions of at least $min_time s each"
logged "$work/bench.log" "$work/build/lookup_bench" --benchmark_min_time="$min_time" \
  --benchmark_repetitions="$repetitions" --benchmark_out="$work/results.json" \
  --benchmark_out_format=json
cat "$work/bench.log" >&2

# "<name> <real time> <time unit> <allocations per call>" per benchmark: the
# median of the repetitions, or the one run.
awk -v repetitions="$repetitions" '
  /"name":/ { gsub(/[",]/, "", $2); name = $2 }
  /"real_time":/ { gsub(/,/, "", $2); time = $2 }
  /"time_unit":/ { gsub(/[",]/, "", $2); unit = $2 }
  /"allocs_per_op":/ {
    gsub(/,/, "", $2)
    if (repetitions == 1 || sub(/_median$/, "", name)) print name, time, unit, $2
  }' "$work/results.json" >"$work/figures"

{
  echo "Machine: $jobs cores, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo); $(uname -sr)"
  echo "Compiler: $("$cxx" --version | head -n 1); Google Benchmark $(dpkg-query -W -f='${Version}' libbenchmark-dev 2>/dev/null || echo '(version unknown)')"
  echo "Run: $( ((quick)) && echo quick || echo full ), the median of $repetitions repetitions of at least $min_time s each; the trees took $build_seconds s to build"
  echo
  awk '
    function commas(n,    out) {
      out = ""
      while (length(n) > 3) { out = "," substr(n, length(n) - 2) out; n = substr(n, 1, length(n) - 3) }
      return n out
    }
    $1 ~ /\// {
      split($1, part, "/"); op = part[1]; size = part[2]
      if (!(op in seen)) { seen[op] = 1; ops[++n_ops] = op }
      if (!(size in sized)) { sized[size] = 1; sizes[++n_sizes] = size }
      t[op, size] = $2; unit = $3; allocs[op] = allocs[op] + $4
    }
    $1 !~ /\// { others[++n_others] = $0 }
    END {
      # Sizes in ascending order.
      for (i = 2; i <= n_sizes; i++) for (j = i; j > 1 && sizes[j - 1] + 0 > sizes[j] + 0; j--) { s = sizes[j]; sizes[j] = sizes[j - 1]; sizes[j - 1] = s }
      small = sizes[1]; large = sizes[n_sizes]
      printf "| operation |"
      for (i = 1; i <= n_sizes; i++) printf " %s entries, %s |", commas(sizes[i]), unit
      printf " ratio %s / %s entries | target | allocations per call |\n", commas(large), commas(small)
      printf "| --- |"
      for (i = 1; i <= n_sizes; i++) printf " ---: |"
      print " ---: | --- | ---: |"
      for (k = 1; k <= n_ops; k++) {
        op = ops[k]
        printf "| %s |", op
        for (i = 1; i <= n_sizes; i++) printf " %.1f |", t[op, sizes[i]]
        if (n_sizes > 1) {
          r = t[op, large] / t[op, small]
          printf " %.2f | <= 3: %s |", r, r <= 3 ? "met" : "MISSED"
        } else {
          printf " (one tree) | <= 3: (not measured) |"
        }
        printf " %g |\n", allocs[op]
      }
      print ""
      print "| operation | time | throughput | allocations per call |"
      print "| --- | ---: | ---: | ---: |"
      for (k = 1; k <= n_others; k++) {
        split(others[k], f, " ")
        printf "| %s | %.1f %s | %.2f GB/s | %g |\n", f[1], f[2], f[3], 200 / f[2], f[4]
      }
    }' "$work/figures"
} | tee "$work/results.md"

# Every call must leave the heap alone.
if awk '$4 != 0 { bad = 1 } END { exit !bad }' "$work/figures"; then
  echo "run.sh: a benchmark allocated on the heap" >&2
  exit 1
fi
echo
echo "Took $((SECONDS - started)) s"
