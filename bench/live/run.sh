#!/usr/bin/env bash
# Live-mode benchmark (see README.md beside this file): builds the CMake
# project here, a live build whose three trees, of 50, 5,000 and 50,000
# files, the program makes in the build directory before its first call, and
# runs it on one CPU: each call of a live tree against reading the same from
# disk, as ratios within a round, interleaved, the median of the rounds, each
# against its target, and the resident memory that 1,000 rewrites of one file
# add (also written to <work>/results.md). Fails when a call returns a wrong
# answer, not when a target is missed.
#
#   bench/live/run.sh [--quick]
#
# --quick  a small run for CI: the trees of 50 and 5,000 files, 5 short rounds
# CXX      the C++ compiler (default c++)
# TMPDIR   where the work directory, and so the trees, are made (default
#          /tmp); it is removed at the end
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)

quick=()
while (($#)); do
  case $1 in
    --quick) quick=(--quick) ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown argument \"$1\" (try --help)" >&2; exit 2 ;;
  esac
  shift
done
started=$SECONDS
jobs=$(nproc 2>/dev/null || echo 2)
cxx=$(command -v "${CXX:-c++}") || { echo "run.sh: no C++ compiler \"${CXX:-c++}\"" >&2; exit 1; }

. "$here/../common.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/builtin_tree-bench-live.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The program runs on one CPU, the last that this process may use.
pin_to_last_cpu

say "building the benchmark in $work"
logged "$work/configure.log" cmake -S "$here" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx"
logged "$work/build.log" cmake --build "$work/build" -j"$jobs"

load=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)
say "running, $pinned"
{
  echo "Machine: $jobs cores, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo); $(uname -sr); the trees on $(df -PT "$work" | awk 'NR == 2 { print $2 }')"
  echo "Compiler: $("$cxx" --version | head -n 1)"
  echo "Run: $( ((${#quick[@]})) && echo quick || echo full ), $pinned; load average $load before the run"
  echo
  "${pin[@]}" "$work/build/live_bench" "${quick[@]}"
} | tee "$work/results.md"
((PIPESTATUS[0] == 0)) || exit 1
echo
echo "Took $((SECONDS - started)) s"
