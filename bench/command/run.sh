#!/usr/bin/env bash
# Benchmarks of the test command (see README.md beside this file):
#   1. the command against a C program that writes the same line with one
#      write(): user-space instructions, stripped size, wall time;
#   2. the command's start-up with a large built-in tree against the same
#      command with its own two-entry tree.
# Builds everything it measures, in this run, under its work directory, and
# prints a table of results (also written to <work>/results.md).
#
#   bench/command/run.sh [--quick] [--entries N] [--work DIR] [--check]
#
# --quick      a small run for CI: a tree of about 1,000 entries, few timed runs
# --entries N  the large tree's size in entries, about (default 100,000)
# --work DIR   where to build and measure (default build-bench-command/ in the
#              repository, which git ignores)
# --check      exit 1 when a figure misses its target; without it the exit
#              status says only whether everything built, ran and printed
#              the right line
# CXX          the C++ compiler (default c++); the C baseline is compiled with
#              the C compiler of the same installation (CC to choose another)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

quick=0
check=0
entries=
work=
while (($#)); do
  case $1 in
    --quick) quick=1 ;;
    --check) check=1 ;;
    --entries) entries=${2:?--entries needs a number}; shift ;;
    --work) work=${2:?--work needs a directory}; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown argument \"$1\" (try --help)" >&2; exit 2 ;;
  esac
  shift
done
if ((quick)); then
  : "${entries:=1000}"
  rounds=4 runs=25 warmup=5
else
  : "${entries:=100000}"
  rounds=100 runs=100 warmup=10
fi
[[ $entries =~ ^[0-9]+$ ]] && ((entries >= 12)) || { echo "run.sh: --entries must be a number of at least 12" >&2; exit 2; }
work=${work:-$repo/build-bench-command}
mkdir -p "$work"
work=$(cd "$work" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
started=$SECONDS
line='[] open : file does not exist'

. "$here/../common.sh"
# Runs a step with its output in a log, which is shown when the step fails.
logged() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { tail -n 40 "$log" >&2; echo "run.sh: failed: $* (whole log: $log)" >&2; exit 1; }
}

# --- Tools ------------------------------------------------------------------
# What the benchmarks need, installed where missing.
"$here/../../dependencies.sh" bench
valgrind=$(command -v valgrind)
hyperfine=$(command -v hyperfine)

# The C compiler of the C++ compiler's installation: g++-12 -> gcc-12,
# clang++-14 -> clang-14.
cxx=$(command -v "${CXX:-c++}") || { echo "run.sh: no C++ compiler \"${CXX:-c++}\"" >&2; exit 1; }
cxx=$(readlink -f "$cxx")
if [ -n "${CC:-}" ]; then
  cc=$(command -v "$CC")
else
  cxx_name=$(basename "$cxx")
  case $cxx_name in
    *clang++*) cc_name=${cxx_name/clang++/clang} ;;
    *g++*) cc_name=${cxx_name/g++/gcc} ;;
    *) echo "run.sh: cannot tell the C compiler of $cxx; set CC" >&2; exit 1 ;;
  esac
  cc="$(dirname "$cxx")/$cc_name"
fi
[ -x "$cc" ] || { echo "run.sh: no C compiler $cc" >&2; exit 1; }
cxx_version=$("$cxx" --version | head -n 1)
cc_version=$("$cc" --version | head -n 1)
if [ "${cxx_version#* }" != "${cc_version#* }" ]; then
  echo "run.sh: $cc ($cc_version) is not the compiler of $cxx ($cxx_version); set CC" >&2
  exit 1
fi

bin=$work/bin
rm -rf "$bin"
mkdir -p "$bin" "$work/callgrind" "$work/hyperfine"

# --- The C baseline ---------------------------------------------------------
say "building the C baseline with $cc"
cat >"$work/base.c" <<EOF
/* The C baseline: the test command's line, written with one write(). */
#include <unistd.h>

int main(void) {
  static const char line[] = "$line\\n";
  write(STDOUT_FILENO, line, sizeof line - 1);
  return 0;
}
EOF
"$cc" -O2 -c -o "$work/base.o" "$work/base.c"
"$cc" -O2 -static -o "$work/base" "$work/base.o" -Wl,-Map="$work/base.map"
# The same, linked without unused sections as the command is: figures for
# information, no targets.
"$cc" -O2 -static -Wl,--gc-sections -o "$work/bgcs" "$work/base.o"
# Every program is measured as a copy made by cp: here an executable as the
# linker wrote it starts some 5 to 8% slower than a copy of it, the same bytes.
cp "$work/base" "$work/bgcs" "$bin/"

# --- The command, as the repository builds it -------------------------------
# Configured from the repository's root; the link map lands beside each
# executable (the Makefile generator links in the target's directory).
say "building the command (cmd_test) with $cxx"
logged "$work/cmd.configure.log" cmake -S "$repo" -B "$work/cmd" -G "Unix Makefiles" \
  -DCMAKE_BUILD_TYPE=Release -DBUILTIN_TREE_DEVELOPER=OFF -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_EXE_LINKER_FLAGS=-Wl,-Map=link.map
logged "$work/cmd.build.log" cmake --build "$work/cmd" -j"$jobs" --target cmd_test
cp "$work/cmd/cmd/test/test" "$bin/test"

# --- The command with a large tree ------------------------------------------
# D directories of 10 directories of F files each: D + 10 D + 10 D F entries.
dirs=$(awk -v n="$entries" 'BEGIN { d = int(sqrt(n / 10) + 0.5); print d < 1 ? 1 : d }')
files=$(awk -v n="$entries" -v d="$dirs" 'BEGIN { f = int((n - 11 * d) / (10 * d) + 0.5); print f < 1 ? 1 : f }')
tree_entries=$((dirs + 10 * dirs + 10 * dirs * files))
tree=$work/trees/tree
shape="$dirs x 10 x $files"
if [ "$(cat "$tree/shape" 2>/dev/null)" != "$shape" ]; then
  say "making a tree of $tree_entries entries ($dirs dirs x 10 dirs x $files files)"
  rm -rf "$tree"
  mkdir -p "$tree/big"
  for ((d = 0; d < dirs; d++)); do
    for ((s = 0; s < 10; s++)); do
      dir=$tree/big/d$d/s$s
      mkdir -p "$dir"
      for ((f = 0; f < files; f++)); do
        printf 'file %d of d%d/s%d\n' "$f" "$d" "$s" >"$dir/f$f.txt"
      done
    done
  done
  echo "$shape" >"$tree/shape"
fi
say "building the command with its tree and with the large tree"
logged "$work/trees.configure.log" cmake -S "$here" -B "$work/trees" -G "Unix Makefiles" \
  -DCMAKE_BUILD_TYPE=Release -DBENCH_TREE_BASE="$tree" -DCMAKE_CXX_COMPILER="$cxx"
logged "$work/trees.build.log" cmake --build "$work/trees" -j"$jobs" --target cmd_test cmd_test_big
cp "$work/trees/cmd_test/test" "$bin/small"
cp "$work/trees/cmd_test_big" "$bin/large"

# --- What each prints --------------------------------------------------------
# Every program is run from $bin under a name as long as the one it is
# compared with: the start-up code's work depends a little on the lengths of
# the program's name and path.
printf '%s\n' "$line" >"$work/expected"
for program in base bgcs test small large; do
  status=0
  (cd "$bin" && env -i "./$program" >"$work/$program.stdout") || status=$?
  if [ "$status" != 0 ] || ! cmp -s "$work/$program.stdout" "$work/expected"; then
    echo "run.sh: $program exited $status and printed $(od -c "$work/$program.stdout" | head -n 3)" >&2
    exit 1
  fi
done

# --- Figures ----------------------------------------------------------------
# User-space instructions of one run, start-up and exit included, under
# callgrind with an environment emptied by env -i (valgrind adds a few
# variables of its own, the same for every program).
instructions() {
  (cd "$bin" && env -i "$valgrind" --tool=callgrind --callgrind-out-file="$work/callgrind/$1.out" \
    --log-file="$work/callgrind/$1.log" "./$1" >/dev/null)
  awk '/Collected :/ { print $NF }' "$work/callgrind/$1.log"
}

stripped_size() {
  strip -o "$work/$(basename "$1").stripped" "$1"
  stat -c %s "$work/$(basename "$1").stripped"
}

# Wall time: hyperfine without a shell, the two programs in one invocation,
# in $rounds short rounds that alternate which goes first, so that the two
# see the same load on the machine. Prints the median of the rounds' median
# times of each, in microseconds, and the median of the rounds' ratios with
# their first and third quartiles: "<a> <b> <b/a> <q1 b/a> <q3 b/a>".
wall_time() {
  local a=$1 b=$2 round csv
  rm -f "$work/hyperfine/$a-$b-"*.csv
  for ((round = 0; round < rounds; round++)); do
    csv=$work/hyperfine/$a-$b-$round.csv
    if ((round % 2 == 0)); then order=("./$a" "./$b"); else order=("./$b" "./$a"); fi
    (cd "$bin" && env -i "$hyperfine" -N --style none --warmup "$warmup" --runs "$runs" \
      --export-csv "$csv" "${order[@]}" >"${csv%.csv}.log" 2>&1)
  done
  cat "$work/hyperfine/$a-$b-"*.csv | awk -F, -v a="./$a" -v b="./$b" -v rounds="$rounds" '
    function sort(v, n,    i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    }
    # The q-quantile of sorted v[1..n], interpolated.
    function quantile(v, n, q,    x, i) {
      x = 1 + q * (n - 1); i = int(x)
      return i >= n ? v[n] : v[i] + (x - i) * (v[i + 1] - v[i])
    }
    $1 == a { ta[++na] = $4 * 1e6 }
    $1 == b { tb[++nb] = $4 * 1e6 }
    END {
      for (i = 1; i <= na; i++) r[i] = tb[i] / ta[i]
      sort(ta, na); sort(tb, nb); sort(r, na)
      printf "%.1f %.1f %.4f %.4f %.4f\n", quantile(ta, na, 0.5), quantile(tb, nb, 0.5),
        quantile(r, na, 0.5), quantile(r, na, 0.25), quantile(r, na, 0.75)
    }'
}

# Minor page faults of one run, the median of 21: the pages it touched.
page_faults() {
  local i
  for ((i = 0; i < 21; i++)); do
    (cd "$bin" && env -i /usr/bin/time -f %R -o "$work/faults" "./$1" >/dev/null)
    cat "$work/faults"
  done | sort -n | sed -n 11p
}

say "callgrind"
ins_base=$(instructions base)
ins_bgcs=$(instructions bgcs)
ins_test=$(instructions test)
ins_small=$(instructions small)
ins_large=$(instructions large)
say "sizes and page faults"
size_base=$(stripped_size "$bin/base")
size_bgcs=$(stripped_size "$bin/bgcs")
size_test=$(stripped_size "$bin/test")
size_small=$(stripped_size "$bin/small")
size_large=$(stripped_size "$bin/large")
faults_small=$(page_faults small)
faults_large=$(page_faults large)
say "hyperfine, $rounds rounds of $runs runs of each program after $warmup warm-up runs"
read -r wall_base wall_test wall_ratio wall_lo wall_hi < <(wall_time base test)
read -r wall_bgcs wall_test_gc wall_gc_ratio wall_gc_lo wall_gc_hi < <(wall_time bgcs test)
read -r wall_small wall_large wall_tree_ratio wall_tree_lo wall_tree_hi < <(wall_time small large)

# --- Results ----------------------------------------------------------------
missed=0
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", b / a }'; }
row() { # figure, baseline, command, ratio, target ("" for none), what was compared
  local verdict=""
  if [ -n "$5" ]; then
    if awk -v r="$4" -v t="$5" 'BEGIN { exit !(r <= t) }'; then verdict="<= $5: met"; else verdict="<= $5: MISSED"; missed=1; fi
  fi
  printf '| %s | %s | %s | %s | %s | %s |\n' "$1" "$2" "$3" "$4" "${verdict:-(no target)}" "$6"
}
commas() { sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/' -e 'ta' <<<"$1"; }
{
  echo "Machine: $(nproc) cores, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo); $(uname -sr)"
  echo "Compilers: $cxx_version ($cxx), $cc ($cc_version)"
  echo "Run: $( ((quick)) && echo quick || echo full ), large tree $tree_entries entries ($shape), hyperfine $rounds x $runs runs (+$warmup warm-up) of each program"
  echo
  echo "| figure | baseline | command | ratio | target | compared |"
  echo "| --- | ---: | ---: | ---: | --- | --- |"
  row "user-space instructions (callgrind, env -i)" "$(commas "$ins_base")" "$(commas "$ins_test")" \
    "$(ratio "$ins_base" "$ins_test")" 1.02 "command / C baseline"
  row "stripped size, bytes" "$(commas "$size_base")" "$(commas "$size_test")" \
    "$(ratio "$size_base" "$size_test")" 1.15 "command / C baseline"
  row "wall time, median µs (hyperfine -N)" "$wall_base" "$wall_test" \
    "$wall_ratio" 1.05 "command / C baseline, median of $rounds rounds, quartiles $wall_lo to $wall_hi"
  row "user-space instructions (callgrind, env -i)" "$(commas "$ins_bgcs")" "$(commas "$ins_test")" \
    "$(ratio "$ins_bgcs" "$ins_test")" "" "command / C baseline linked with --gc-sections too"
  row "stripped size, bytes" "$(commas "$size_bgcs")" "$(commas "$size_test")" \
    "$(ratio "$size_bgcs" "$size_test")" "" "command / C baseline linked with --gc-sections too"
  row "wall time, median µs (hyperfine -N)" "$wall_bgcs" "$wall_test_gc" \
    "$wall_gc_ratio" "" "command / C baseline linked with --gc-sections too, median of $rounds rounds, quartiles $wall_gc_lo to $wall_gc_hi"
  row "user-space instructions (callgrind, env -i)" "$(commas "$ins_small")" "$(commas "$ins_large")" \
    "$(ratio "$ins_small" "$ins_large")" 1.01 "$(commas "$tree_entries")-entry tree / 2-entry tree"
  row "minor page faults, median of 21" "$faults_small" "$faults_large" \
    "$(ratio "$faults_small" "$faults_large")" "" "$(commas "$tree_entries")-entry tree / 2-entry tree"
  row "wall time, median µs (hyperfine -N)" "$wall_small" "$wall_large" \
    "$wall_tree_ratio" "" "$(commas "$tree_entries")-entry tree / 2-entry tree, median of $rounds rounds, quartiles $wall_tree_lo to $wall_tree_hi"
  row "stripped size, bytes" "$(commas "$size_small")" "$(commas "$size_large")" \
    "$(ratio "$size_small" "$size_large")" "" "$(commas "$tree_entries")-entry tree / 2-entry tree"
  echo
  if cmp -s "$bin/small" "$bin/test"; then
    echo "The 2-entry command of the tree benchmark is byte for byte the repository's build."
  else
    echo "Note: the 2-entry command of the tree benchmark differs from the repository's build."
  fi
  echo

  # Where the command's instructions differ from the C baseline's, by function.
  echo "Instructions, command minus C baseline, by function (callgrind_annotate):"
  echo
  for program in base test; do
    callgrind_annotate --threshold=100 "$work/callgrind/$program.out" 2>/dev/null |
      awk -f "$here/function_costs.awk" >"$work/callgrind/$program.functions"
  done
  awk -F'\t' 'FNR == NR { base[$2] = $1; next } { test[$2] = $1 }
    END {
      for (f in base) if (!(f in test)) test[f] = 0
      for (f in test) { d = test[f] - base[f]; if (d != 0) printf "%+d\t%d\t%d\t%s\n", d, base[f], test[f], f }
    }' "$work/callgrind/base.functions" "$work/callgrind/test.functions" |
    sort -t$'\t' -k1,1gr | awk -F'\t' 'BEGIN { print "| difference | C baseline | command | function |"; print "| ---: | ---: | ---: | --- |" }
      { printf "| %s | %s | %s | `%s` |\n", $1, $2, $3, $4 }'
  echo

  # Where the stripped sizes differ, by input file of the link.
  awk -f "$here/map_sizes.awk" "$work/base.map" | sort -k2 >"$work/base.map-sizes"
  awk -f "$here/map_sizes.awk" "$work/cmd/cmd/test/link.map" | sort -k2 >"$work/test.map-sizes"
  echo "Bytes in the executable by input file of the link, command minus C baseline (link maps; the 12 largest differences each way):"
  echo
  awk 'FNR == NR { base[$2] = $1; next } { test[$2] = $1 }
    END {
      for (f in base) if (!(f in test)) test[f] = 0
      for (f in test) { d = test[f] - base[f]; if (d != 0) printf "%d %d %d %s\n", d, base[f], test[f], f }
    }' "$work/base.map-sizes" "$work/test.map-sizes" | sort -k1,1n >"$work/map-diff"
  {
    tail -n 12 "$work/map-diff" | awk '$1 > 0' | sort -k1,1nr
    head -n 12 "$work/map-diff" | awk '$1 < 0'
  } | awk 'BEGIN { print "| difference | C baseline | command | input file |"; print "| ---: | ---: | ---: | --- |" }
      { printf "| %+d | %d | %d | %s |\n", $1, $2, $3, $4 }'
  awk '{ s += $1 } END { printf "\nIn all, by the maps: %+d bytes (%d files differ).\n", s, NR }' "$work/map-diff"
} | tee "$work/results.md"

elapsed=$((SECONDS - started))
echo
echo "Took ${elapsed} s; results in $work/results.md"
if ((check && missed)); then
  echo "run.sh: a figure missed its target" >&2
  exit 1
fi
