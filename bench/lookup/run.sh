#!/usr/bin/env bash
# Lookup benchmarks (see README.md beside this file): builds the CMake project
# here, whose trees of 5,220 and 1,010,101 entries are made at build time and
# laid in by builtin_tree_embed(), runs its Google Benchmark program on one
# CPU, its repetitions randomly interleaved, and prints from their medians:
# each operation's time on our tree and on the two indexes of every full path
# that the program builds of the same tree (a sorted vector and a hash map),
# our ratios to them, the ratio of our time on the large tree to the small
# one's, valid_path's throughput, each against its target, and the heap
# allocations per call (also written to <work>/results.md). Fails when a call
# returns a wrong answer or allocates, not when a target is missed.
#
#   bench/lookup/run.sh [--quick]
#
# --quick  a small run for CI: the 5,220-entry tree only, short runs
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
  fanouts="17" min_time=0.01 repetitions=3
else
  fanouts="17;100" min_time=0.1 repetitions=24
fi
started=$SECONDS
jobs=$(nproc 2>/dev/null || echo 2)
cxx=$(command -v "${CXX:-c++}") || { echo "run.sh: no C++ compiler \"${CXX:-c++}\"" >&2; exit 1; }

. "$here/../common.sh"

# What the benchmarks need, installed where missing.
"$here/../../dependencies.sh" bench

work=$(mktemp -d "${TMPDIR:-/tmp}/builtin_tree-bench-lookup.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The benchmark runs on one CPU, the last that this process may use.
pin_to_last_cpu

say "building the benchmark and its trees (fanouts $fanouts) in $work"
build_started=$SECONDS
logged "$work/configure.log" cmake -S "$here" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DBENCH_LOOKUP_FANOUTS="$fanouts"
logged "$work/build.log" cmake --build "$work/build" -j"$jobs"
build_seconds=$((SECONDS - build_started))

load=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)
say "running, $repetitions repetitions of at least $min_time s each, randomly interleaved, $pinned"
logged "$work/bench.log" "${pin[@]}" "$work/build/lookup_bench" \
  --benchmark_min_time="$min_time" --benchmark_repetitions="$repetitions" \
  --benchmark_enable_random_interleaving=true --benchmark_display_aggregates_only=true \
  --benchmark_out="$work/results.json" --benchmark_out_format=json
cat "$work/bench.log" >&2

# A call that returned a wrong answer ended its benchmark with an error.
if grep -q '"error_occurred": true' "$work/results.json"; then
  echo "run.sh: a benchmark failed:" >&2
  grep -E '"(run_name|error_message)":' "$work/results.json" | grep -B1 error_message >&2
  exit 1
fi

# "<name> <real time> <time unit> <bytes per second> <allocations per call>"
# per benchmark: the median of its repetitions.
awk '
  /^ *"run_name":/ { gsub(/[",]/, "", $2); name = $2; aggregate = time = unit = ""; bytes = allocs = 0 }
  /^ *"aggregate_name":/ { gsub(/[",]/, "", $2); aggregate = $2 }
  /^ *"real_time":/ { gsub(/,/, "", $2); time = $2 }
  /^ *"time_unit":/ { gsub(/[",]/, "", $2); unit = $2 }
  /^ *"bytes_per_second":/ { gsub(/,/, "", $2); bytes = $2 }
  /^ *"allocs_per_op":/ { gsub(/,/, "", $2); allocs = $2 }
  /^ *}/ { if (aggregate == "median") print name, time, unit, bytes, allocs; aggregate = "" }
  ' "$work/results.json" >"$work/figures"

{
  echo "Machine: $jobs cores, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo); $(uname -sr)"
  echo "Compiler: $("$cxx" --version | head -n 1); Google Benchmark $(dpkg-query -W -f='${Version}' libbenchmark-dev 2>/dev/null || echo '(version unknown)')"
  echo "Run: $( ((quick)) && echo quick || echo full ), the median of $repetitions repetitions of at least $min_time s each, randomly interleaved, $pinned; load average $load before the run; the trees took $build_seconds s to build"
  echo
  awk -v fanouts="$fanouts" '
    function commas(n,    out) {
      out = ""
      while (length(n) > 3) { out = "," substr(n, length(n) - 2) out; n = substr(n, 1, length(n) - 3) }
      return n out
    }
    # A ratio is rounded to two places before it is held to its target.
    function ratio(a, b) { return sprintf("%.2f", a / b) }
    function judged(value, at_most, limit, text) {
      ++targets
      if (at_most ? value + 0 <= limit : value + 0 >= limit) { ++met; return text ": met" }
      return text ": MISSED"
    }
    function figure(key) {
      if (!(key in t)) { missing = missing " " key; return 0 }
      return t[key]
    }
    BEGIN {
      n_ops = split("read_file read_dir read_file_miss", ops, " ")
      n_sizes = split(fanouts, sizes, ";")
      for (i = 1; i <= n_sizes; i++) sizes[i] = 1 + sizes[i] + sizes[i] ^ 2 + sizes[i] ^ 3
      for (i = 2; i <= n_sizes; i++) for (j = i; j > 1 && sizes[j - 1] > sizes[j]; j--) { s = sizes[j]; sizes[j] = sizes[j - 1]; sizes[j - 1] = s }
      small = sizes[1]; large = sizes[n_sizes]
      n_paths = split("valid_path_ascii_200_bytes valid_path_utf8_200_bytes", paths, " ")
      floor["valid_path_ascii_200_bytes"] = 4; floor["valid_path_utf8_200_bytes"] = 1
    }
    { t[$1] = $2; unit = $3; bytes[$1] = $4; allocs[$1] = $5 }
    END {
      print "Each operation on our tree and on the two indexes of its full paths; the targets hold at " commas(small) " entries:"
      print ""
      printf "| operation | entries | ours, %s | sorted index, %s | hash map, %s | ours / sorted index | target | ours / hash map | target | allocations per call, ours |\n", unit, unit, unit
      print "| --- | ---: | ---: | ---: | ---: | ---: | --- | ---: | --- | ---: |"
      for (k = 1; k <= n_ops; k++) {
        for (i = 1; i <= n_sizes; i++) {
          op = ops[k]; size = sizes[i]
          ours = figure(op "/ours/" size); sorted = figure(op "/sorted_index/" size); hashed = figure(op "/hash_map/" size)
          if (ours == 0 || sorted == 0 || hashed == 0) continue
          to_sorted = ratio(ours, sorted); to_hashed = ratio(ours, hashed)
          printf "| %s | %s | %.1f | %.1f | %.1f | %s | %s | %s | %s | %g |\n", op, commas(size), ours, sorted, hashed,
            to_sorted, size == small ? judged(to_sorted, 1, 0.5, "<= 0.5") : "-",
            to_hashed, size == small ? judged(to_hashed, 1, 1.0, "<= 1.0") : "-", allocs[op "/ours/" size]
        }
      }
      print ""
      if (n_sizes > 1) {
        print "Each operation at " commas(large) " entries against the same at " commas(small) ":"
        print ""
        printf "| operation | ours, %s entries, %s | ours, %s entries, %s | ours, ratio | target | sorted index, ratio | hash map, ratio |\n", commas(small), unit, commas(large), unit
        print "| --- | ---: | ---: | ---: | --- | ---: | ---: |"
        for (k = 1; k <= n_ops; k++) {
          op = ops[k]
          a = figure(op "/ours/" small); b = figure(op "/ours/" large)
          sa = figure(op "/sorted_index/" small); sb = figure(op "/sorted_index/" large)
          ha = figure(op "/hash_map/" small); hb = figure(op "/hash_map/" large)
          if (a == 0 || b == 0 || sa == 0 || sb == 0 || ha == 0 || hb == 0) continue
          r = ratio(b, a)
          printf "| %s | %.1f | %.1f | %s | %s | %s | %s |\n", op, a, b, r, judged(r, 1, 2, "<= 2"), ratio(sb, sa), ratio(hb, ha)
        }
      } else {
        print "(One tree: the ratio of the largest tree to the smallest is not measured.)"
      }
      print ""
      print "| operation | time, " unit " | throughput, GB/s | target | allocations per call |"
      print "| --- | ---: | ---: | --- | ---: |"
      for (k = 1; k <= n_paths; k++) {
        p = paths[k]
        if (figure(p) == 0) continue
        rate = sprintf("%.2f", bytes[p] / 1e9)
        printf "| %s | %.1f | %s | %s | %g |\n", p, t[p], rate, judged(rate, 0, floor[p], ">= " floor[p] " GB/s"), allocs[p]
      }
      print ""
      print "Targets met: " met + 0 " of " targets + 0 "."
      if (missing != "") { print "run.sh: no median for" missing > "/dev/stderr"; exit 1 }
    }' "$work/figures"
} | tee "$work/results.md"
((PIPESTATUS[0] == 0)) || exit 1

# Every call must leave the heap alone, ours and the indexes'.
if awk '$5 != 0 { bad = 1 } END { exit !bad }' "$work/figures"; then
  echo "run.sh: a benchmark allocated on the heap" >&2
  exit 1
fi
echo
echo "Took $((SECONDS - started)) s"
