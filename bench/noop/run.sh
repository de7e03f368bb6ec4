#!/usr/bin/env bash
# The build with nothing changed, of this checkout against another (see
# README.md beside this file): bench/embed's project, a small program with a
# tree of 10 and of 250 files laid in by one step, under Ninja and Unix
# Makefiles, from each checkout's own builtin_tree/. Each figure is the ratio,
# within a round, of this checkout's time to the other's; the two are
# interleaved in each round, in reverse order every other round, and the
# table gives the median of the rounds' ratios, their range and the median
# times. Prints the table, also written to <work>/results.md.
#
#   bench/noop/run.sh --against <checkout> [--rounds N] [--repeat K]
#                     [--jobs N] [--keep]
#
# --against DIR  the other checkout, the baseline (its bench/embed/ is built)
# --rounds N     rounds (default 30)
# --repeat K     builds with nothing changed timed together in each
#                measurement, its time divided by K (default 10)
# --jobs N       Make's and the untimed builds' jobs (default: the cores)
# --keep         keep the work directory
# CXX            the C++ compiler (default c++)
# TMPDIR         where the work directory is made (default /tmp)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
ours=$(cd "$here/../.." && pwd)

against="" rounds=30 repeat=10 keep=0
jobs=$(nproc 2>/dev/null || echo 2)
while (($#)); do
  case $1 in
    --against) against=${2:?--against needs a checkout}; shift ;;
    --rounds) rounds=${2:?--rounds needs a number}; shift ;;
    --repeat) repeat=${2:?--repeat needs a number}; shift ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift ;;
    --keep) keep=1 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown argument \"$1\" (try --help)" >&2; exit 2 ;;
  esac
  shift
done
for number in "$rounds" "$repeat" "$jobs"; do
  [[ $number =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: \"$number\" is not a number" >&2; exit 2; }
done
[ -n "$against" ] || { echo "run.sh: --against names the checkout to compare with" >&2; exit 2; }
[ -f "$against/bench/embed/CMakeLists.txt" ] ||
  { echo "run.sh: $against has no bench/embed/CMakeLists.txt" >&2; exit 2; }
against=$(cd "$against" && pwd)

# shellcheck disable=SC1091 # bench/common.sh, found from this script's directory
. "$here/../common.sh"

load_start=$(cut -d' ' -f1-3 /proc/loadavg)
cxx=$(command -v "${CXX:-c++}") || { echo "run.sh: no C++ compiler \"${CXX:-c++}\"" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/builtin_tree-bench-noop.XXXXXX")
if ((keep)); then
  trap 'echo "run.sh: the work directory is $work" >&2' EXIT
else
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/logs" "$work/times" "$work/b"
# ccache keeps its cache in the work directory, and names paths below it
# relative to it, so that the build directories of a checkout share objects.
export CCACHE_DIR=$work/ccache CCACHE_BASEDIR=$work CCACHE_NOHASHDIR=1

now() { echo "$EPOCHREALTIME"; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.6f\n", b - a }'; }

# The data sets, bench/embed's data generator's files of 100 B: 10 in one
# directory, 250 in five.
say "making the data"
"$cxx" -std=c++20 -O2 -o "$work/make_data" "$ours/bench/embed/make_data.cpp"
declare -A shape=([10]="1 10 100" [250]="5 50 100")
sizes=(10 250)
for files in "${sizes[@]}"; do
  read -r -a args <<<"${shape[$files]}"
  mkdir -p "$work/data/$files"
  "$work/make_data" wide "$work/data/$files/data" "${args[@]}"
done

checkouts=(ours against)
declare -A source=([ours]=$ours [against]=$against)
generators=(ninja make)
dir_of() { echo "$work/b/$1-$2-$3"; } # checkout generator files

# Configures and builds each, untimed; a second build must already do
# nothing.
for checkout in "${checkouts[@]}"; do
  for gen in "${generators[@]}"; do
    for files in "${sizes[@]}"; do
      dir=$(dir_of "$checkout" "$gen" "$files")
      generator=Ninja
      [ "$gen" = ninja ] || generator="Unix Makefiles"
      say "configuring and building $checkout, $gen, $files files"
      logged "$work/logs/configure-$checkout-$gen-$files.log" cmake -S "${source[$checkout]}/bench/embed" \
        -B "$dir" -G "$generator" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" \
        -DBENCH_DATA_BASE="$work/data/$files" -DBENCH_FACILITY_LAUNCHER="$(command -v ccache || true)"
      logged "$work/logs/build-$checkout-$gen-$files.log" cmake --build "$dir" -j"$jobs" --target embed
      "$dir/embed" || { echo "run.sh: $checkout's program ($gen, $files files) failed" >&2; exit 1; }
    done
  done
done

# One build with nothing changed: Ninja itself under Ninja, as bench/embed
# times it, `cmake --build` under Make. It must have laid nothing in and
# linked nothing: under Ninja "ninja: no work to do." or a look alone.
noop() { # checkout generator files log
  local dir
  dir=$(dir_of "$1" "$2" "$3")
  if [ "$2" = ninja ]; then
    ninja -C "$dir" embed >"$4" 2>&1
  else
    cmake --build "$dir" -j"$jobs" --target embed >"$4" 2>&1
  fi
}
check() { # checkout generator files log
  local fail="run.sh: $1, $2, $3 files: the build with nothing changed"
  if grep -Eq 'Laying|Walking|Reading|Building|Linking' "$4" ||
    { [ "$2" = ninja ] && grep '^\[' "$4" | grep -qv '\] Looking at '; }; then
    echo "$fail did some work:" >&2
    cat "$4" >&2
    exit 1
  fi
}

for ((round = 0; round < rounds; round++)); do
  order=("${checkouts[@]}")
  ((round % 2 == 0)) || order=(against ours)
  say "round $((round + 1)) of $rounds"
  for gen in "${generators[@]}"; do
    for files in "${sizes[@]}"; do
      for checkout in "${order[@]}"; do
        log=$work/logs/noop-$checkout-$gen-$files
        noop "$checkout" "$gen" "$files" "$log" # warms the caches, untimed
        t=$(now)
        for ((i = 0; i < repeat; i++)); do
          noop "$checkout" "$gen" "$files" "$log" || { cat "$log" >&2; exit 1; }
        done
        seconds=$(since "$t")
        check "$checkout" "$gen" "$files" "$log"
        echo "$round $seconds" >>"$work/times/$gen-$files.$checkout"
      done
    done
  done
done

# --- Results ----------------------------------------------------------------
# The median of a column of numbers, and its range.
summary() { sort -g | awk '{ v[NR] = $1 } END {
  m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
  printf "%.3f (%.3f-%.3f)", m, v[1], v[NR] }'; }
median_ms() { sort -g | awk -v k="$repeat" '{ v[NR] = $1 } END {
  m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
  printf "%.1f", m / k * 1000 }'; }
{
  echo "Builds with nothing changed: this checkout ($(git -C "$ours" rev-parse --short HEAD 2>/dev/null || echo "$ours"))"
  echo "against $(git -C "$against" rev-parse --short HEAD 2>/dev/null || echo "$against"), $rounds rounds of $repeat builds each."
  echo
  echo "| generator | files | ratio, median (range) | this checkout, ms | the other, ms |"
  echo "| --- | ---: | ---: | ---: | ---: |"
  for gen in "${generators[@]}"; do
    for files in "${sizes[@]}"; do
      times=$work/times/$gen-$files
      ratio=$(paste -d' ' "$times.ours" "$times.against" | awk '{ print $2 / $4 }' | summary)
      echo "| $gen | $files | $ratio | $(cut -d' ' -f2 "$times.ours" | median_ms) | $(cut -d' ' -f2 "$times.against" | median_ms) |"
    done
  done
  echo
  echo "$(cmake --version | sed -n 1p), ninja $(ninja --version), $(make --version | sed -n 1p), $(nproc) cores, load at the start: $load_start"
} | tee "$work/results.md"
