#!/usr/bin/env bash
# Benchmark of embedding (see README.md beside this file): the rebuild after
# one file of a tree changes, in a consumer project that lays the tree in with
# builtin_tree_embed(), against a floor written here: an assembler file with
# one .incbin per file of the tree, assembled and linked into a trivial
# program with the same compiler driver; for the one big file and the tree of
# 1-8 KiB files, in the same rounds, the rebuild of a program with the same
# tree laid in with DIGEST SHA256. And, for the tree of many small files, the
# build with nothing changed against a build.ninja written here that names
# every file of the tree as an input of one edge. For scale also:
# cp -r of the same data, and array literals (xxd -i, compiled -O2) against
# our embedding of one file, per MiB. Prints a table of results (also written
# to <work>/results.md).
#
#   bench/embed/run.sh [--quick]
#
# --quick  a small run for CI: smaller data sets, fewer rounds
# CXX      the C++ compiler driver (default c++)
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
# Data sets: one file of big_mib MiB; wide_dirs directories of wide_files
# files of 100 bytes; deep_top x deep_mid x deep_leaf directories three levels
# down holding deep_files files of 1 to 8 KiB each; one file of literal_mib
# MiB for the array literals.
if ((quick)); then
  big_mib=16 wide_dirs=20 wide_files=100 deep_top=5 deep_mid=5 deep_leaf=4 deep_files=5
  literal_mib=1 rounds=3 literal_rounds=1
else
  big_mib=256 wide_dirs=500 wide_files=100 deep_top=10 deep_mid=10 deep_leaf=5 deep_files=10
  literal_mib=16 rounds=9 literal_rounds=3
fi
started=$SECONDS
jobs=$(nproc 2>/dev/null || echo 2)
cxx=$(command -v "${CXX:-c++}") || { echo "run.sh: no C++ compiler \"${CXX:-c++}\"" >&2; exit 1; }

. "$here/../common.sh"

# What the benchmarks need, installed where missing.
"$here/../../dependencies.sh" bench

work=$(mktemp -d "${TMPDIR:-/tmp}/builtin_tree-bench-embed.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Every step of a build, ours and the floor's, runs through this launcher,
# which appends "<seconds> <peak KiB> <command>" to the file in $STEP_LOG.
launcher=$work/step
cat >"$launcher" <<'EOF'
#!/bin/sh
exec /usr/bin/time -a -o "$STEP_LOG" -f '%e %M %C' "$@"
EOF
chmod +x "$launcher"

# Runs a command with its output in a log, shown when it fails.
logged() {
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    echo "run.sh: failed: $*" >&2
    tail -n 30 "$log" >&2
    exit 1
  fi
}

now() { echo "$EPOCHREALTIME"; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.4f\n", b - a }'; }
min() { sort -g | head -n 1; }

# --- Data -------------------------------------------------------------------
make_big() { # dir mib
  mkdir -p "$1/data"
  head -c "$(($2 << 20))" /dev/urandom >"$1/data/big.bin"
}

make_wide() { # dir
  local d
  for ((d = 0; d < wide_dirs; d++)); do
    mkdir -p "$1/data/d$d"
    head -c $((wide_files * 100)) /dev/urandom | split -b 100 -a 3 -d - "$1/data/d$d/f"
  done
}

# Each leaf directory's files share one size, from 1 to 8 KiB across the
# directories.
make_deep() { # dir
  local a b c leaf=0 size dir
  for ((a = 0; a < deep_top; a++)); do
    for ((b = 0; b < deep_mid; b++)); do
      for ((c = 0; c < deep_leaf; c++)); do
        dir=$1/data/a$a/b$b/c$c
        mkdir -p "$dir"
        size=$((1024 + leaf++ * 2671 % 7169))
        head -c $((deep_files * size)) /dev/urandom | split -b "$size" -a 2 -d - "$dir/f"
      done
    done
  done
}

# The file that each round changes: a few bytes in its middle, which changes
# its time stamp and content but not its size.
change() { # file round
  local size
  size=$(stat -c %s "$1")
  printf 'round %04d' "$2" | dd of="$1" bs=1 seek=$((size / 2)) conv=notrunc status=none
}

# --- The floor --------------------------------------------------------------
# main.o of a trivial program, shared by every floor and the array literals.
printf 'int main() { return 0; }\n' >"$work/main.cpp"
"$cxx" -O2 -c "$work/main.cpp" -o "$work/main.o"

# One .incbin per file, in a data section, and the note that the stack need
# not be executable (which the compiler writes into every object of ours too).
write_floor() { # set
  local set=$work/$1
  {
    echo '.section .rodata'
    find "$set/data" -type f | LC_ALL=C sort | sed 's/["\\]/\\&/g; s/.*/.incbin "&"/'
    echo '.section .note.GNU-stack,"",@progbits'
  } >"$set/floor.s"
}

floor_build() { # set
  local set=$work/$1
  "$launcher" "$cxx" -c "$set/floor.s" -o "$set/floor.o"
  "$launcher" "$cxx" "$work/main.o" "$set/floor.o" -o "$set/floor"
}

# --- Ours -------------------------------------------------------------------
# One build of the consumer project holds every data set's program, and for
# the sets of digest_sets the program with DIGEST SHA256 too; a rebuild asks
# for one program alone, so that it reads no other program's depfiles.
configure_ours() {
  logged "$work/configure.log" cmake -S "$here" -B "$work/build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" \
    -DBENCH_DATA_BASE="$work" -DBENCH_SETS="$(IFS=';'; echo "${sets[*]}")" \
    -DBENCH_DIGEST_SETS="$(IFS=';'; echo "${digest_sets[*]}")" -DBENCH_STEP_LAUNCHER="$launcher"
  STEP_LOG=$work/first-build.steps logged "$work/first-build.log" \
    cmake --build "$work/build" -j"$jobs"
}

# The program of a side of ours: "ours" is the set's program, "sha256" the
# one with the same tree laid in with DIGEST SHA256.
program() { # set side
  case $2 in
    ours) echo "embed_$1" ;;
    sha256) echo "embed_${1}_sha256" ;;
  esac
}

# Runs one timed rebuild of each side after changing `file`, `rounds` times:
# the sides in their order, then in reverse, and so on, so that of any two
# each goes first every other round. Every side of a round gets the same
# change. Each starts with the page cache written back, so that no earlier
# round's writes weigh on it. The sides: ours, sha256 (see program()) for a
# set of digest_sets, and floor. Leaves per round "<seconds>" in
# <set>/<side>.times and each round's steps in <set>/<side>.<round>.steps.
measure() { # set file rounds
  local name=$1 set=$work/$1 file=$2 n=$3 round side t i target sides=(ours) order
  for i in "${digest_sets[@]}"; do [ "$i" != "$name" ] || sides+=(sha256); done
  sides+=(floor)
  rm -f "$set"/*.times "$set"/*.steps
  for ((round = 0; round < n; round++)); do
    order=("${sides[@]}")
    if ((round % 2)); then
      for ((i = 0; i < ${#sides[@]}; i++)); do order[i]=${sides[${#sides[@]} - 1 - i]}; done
    fi
    for side in "${order[@]}"; do
      change "$file" "$((2 * round + 1))"
      sync
      t=$(now)
      if [ "$side" = floor ]; then
        STEP_LOG=$set/floor.$round.steps logged "$set/floor.$round.log" floor_build "$name"
      else
        STEP_LOG=$set/$side.$round.steps logged "$set/$side.$round.log" \
          cmake --build "$work/build" -j"$jobs" --target "$(program "$name" "$side")"
      fi
      since "$t" >>"$set/$side.times"
    done
  done
  # Each of our rebuilds wrote the object and linked anew, and read again the
  # shard of the file changed, if the object is made of shards.
  for side in "${sides[@]}"; do
    [ "$side" != floor ] || continue
    target=$(program "$name" "$side")
    for ((round = 0; round < n; round++)); do
      for step in "builtin-tree-gen .*--output " "-o $target "; do
        grep -q -e "$step" "$set/$side.$round.steps" ||
          { echo "run.sh: the rebuild of $target skipped a step ($step)" >&2; exit 1; }
      done
      if grep -q -e "builtin-tree-gen .*--from-plan " "$set/$side.$round.steps" &&
        ! grep -q -e "builtin-tree-gen .*--shard " "$set/$side.$round.steps"; then
        echo "run.sh: the rebuild of $target read no shard again" >&2
        exit 1
      fi
    done
    "$work/build/$target" ||
      { echo "run.sh: the program $target failed" >&2; exit 1; }
  done
}

# Names each step of a steps file: "<seconds> <peak KiB> <name>" per line, the
# name last, as it may hold spaces. Ours: the walk of the directories, a shard
# read again, the object written (of the shards; or, for a tree of no more
# than one shard's files, by the one step that reads them), CMake's rewrite of
# a depfile, the link; the floor's: the assembling and the link; the array
# literals': the compile.
name_steps() {
  awk '
    { name = "link" }
    / -c / { name = "compile" }
    /floor\.s/ { name = "assemble" }
    /builtin-tree-gen .*--plan / { name = "walk" }
    /builtin-tree-gen .*--look / { name = "look" }
    /builtin-tree-gen .*--shard / { name = "shard" }
    /builtin-tree-gen .*--output / { name = "object" }
    /cmake_transform_depfile/ { name = "depfile transform" }
    { print $1, $2, name }' "$@"
}

# The step of the most memory over every round of a side:
# "<peak KiB> <step name>".
heaviest() { # set side
  name_steps "$work/$1/$2".*.steps |
    awk '$2 > peak { peak = $2; which = $0; sub(/^[^ ]+ [^ ]+ /, "", which) } END { print peak, which }'
}

# The fastest round of a side, "<wall> | <seconds of each step named> | ... |
# <rest>": the rest is the build tool's own time, and the launcher's.
fastest_round() { # set side steps...
  local set=$1 side=$2 best
  shift 2
  best=$(awk '{ print NR - 1, $1 }' "$work/$set/$side.times" | sort -k2,2g | head -n 1 | cut -d' ' -f1)
  name_steps "$work/$set/$side.$best.steps" | awk -v wall="$(sed -n "$((best + 1))p" "$work/$set/$side.times")" \
    -v names="$(IFS=,; echo "$*")" '
    { step = $0; sub(/^[^ ]+ [^ ]+ /, "", step); t[step] += $1; sum += $1 }
    END {
      printf "%.2f", wall
      n = split(names, name, ",")
      for (i = 1; i <= n; i++) printf " | %.2f", t[name[i]]
      printf " | %.2f\n", wall - sum
    }'
}

# The generator's own time on a side: the least over the rounds of its steps'
# seconds (the walk, shards and object) in a round.
generator_time() { # set side
  local steps
  for steps in "$work/$1/$2".*.steps; do
    name_steps "$steps" | awk '
      { step = $0; sub(/^[^ ]+ [^ ]+ /, "", step) }
      step == "walk" || step == "shard" || step == "object" { t += $1 }
      END { printf "%.2f\n", t }'
  done | min
}

# The size in bytes of the object the generator wrote for a side, as its
# step's --output names it, relative to the build directory.
object_bytes() { # set side
  local output
  output=$(grep -o -e "--output [^ ]*" "$work/$1/$2.0.steps" | head -n 1 | cut -d' ' -f2)
  stat -c %s "$work/build/$output"
}

# --- The build with nothing changed -----------------------------------------
# The baseline: a build.ninja of one edge with every file of the set as an
# input, the least a build that notices a change to any of them can look at;
# built once.
write_noop_baseline() { # set
  local set=$work/$1
  mkdir -p "$set/noop"
  {
    printf 'rule touch\n  command = touch $out\n'
    printf 'build out: touch'
    find "$set/data" -type f | LC_ALL=C sort | sed 's/[$ :]/$&/g; s/^/ /' | tr -d '\n'
    printf '\n'
  } >"$set/noop/build.ninja"
  logged "$set/noop/first.log" ninja -C "$set/noop"
}

# Runs one timed build with nothing changed of each side, `rounds` times,
# alternating which goes first: ninja on our build, for the set's program,
# and on the baseline's. Our build is first brought up to date, untimed, as
# the floor's last round changed the tree. Each must say that it had nothing
# to do. Leaves per round "<seconds>" in <set>/noop.{ours,baseline}.times.
measure_noop() { # set rounds
  local name=$1 set=$work/$1 n=$2 round side t
  rm -f "$set"/noop.*.times
  STEP_LOG=$set/noop.steps logged "$set/noop.update.log" \
    cmake --build "$work/build" -j"$jobs" --target "embed_$name"
  sync
  for ((round = 0; round < n; round++)); do
    for side in $( ((round % 2)) && echo "baseline ours" || echo "ours baseline"); do
      t=$(now)
      if [ "$side" = ours ]; then
        STEP_LOG=$set/noop.steps logged "$set/noop.ours.log" ninja -C "$work/build" "embed_$name"
      else
        logged "$set/noop.baseline.log" ninja -C "$set/noop"
      fi
      since "$t" >>"$set/noop.$side.times"
      # Ninja has nothing to do, or ours runs only the look at the tree's
      # files, which finds nothing to do.
      grep -qx 'ninja: no work to do\.' "$set/noop.$side.log" ||
        ! grep '^\[' "$set/noop.$side.log" | grep -qv '\] Looking at ' ||
        { echo "run.sh: the build of $name with nothing changed ($side) did some work:" >&2;
          cat "$set/noop.$side.log" >&2; exit 1; }
    done
  done
  # Where Ninja's time goes, once more each.
  STEP_LOG=$set/noop.steps ninja -C "$work/build" -d stats "embed_$name" >"$set/noop.ours.stats"
  ninja -C "$set/noop" -d stats >"$set/noop.baseline.stats"
}

# A metric of `ninja -d stats`, in ms: its total (the greatest, where a name
# comes twice), or 0.
ninja_metric() { # file metric
  awk -F'\t' -v m="$2" '{ sub(/ +$/, "", $1) } $1 == m && $4 + 0 > t { t = $4 + 0 } END { printf "%.1f", t }' "$1"
}

# cp -r of the data, the minimum of `rounds` copies.
copy_time() { # set
  local set=$work/$1 t round
  for ((round = 0; round < rounds; round++)); do
    rm -rf "$set/copy"
    sync
    t=$(now)
    cp -r "$set/data" "$set/copy"
    since "$t"
  done | min
  rm -rf "$set/copy"
}

# --- The array literals -----------------------------------------------------
# The rebuild of the common alternative after the file changes: xxd -i,
# compiled -O2, linked into the trivial program.
literal_build() { # set
  local set=$work/$1
  (cd "$set/data" && xxd -i big.bin) >"$set/literal.cpp"
  "$launcher" "$cxx" -O2 -c "$set/literal.cpp" -o "$set/literal.o"
  "$launcher" "$cxx" "$work/main.o" "$set/literal.o" -o "$set/literal"
}

literal_time() { # set
  local set=$work/$1 t round
  for ((round = 0; round < literal_rounds; round++)); do
    change "$set/data/big.bin" "$((100 + round))"
    sync
    t=$(now)
    STEP_LOG=$set/literal.$round.steps logged "$set/literal.$round.log" literal_build "$1"
    since "$t"
  done | min
}

# --- Runs -------------------------------------------------------------------
say "making the data sets in $work"
make_big "$work/big" "$big_mib"
make_wide "$work/wide"
make_deep "$work/deep"
make_big "$work/literal" "$literal_mib"
sets=(big wide deep literal)
# The sets laid in once more with DIGEST SHA256, whose rebuilds are timed in
# the same rounds as the plain program's.
digest_sets=(big deep)
for set in "${sets[@]}"; do
  write_floor "$set"
  echo "$(find "$work/$set/data" -type f | wc -l) files, $(find "$work/$set/data" -mindepth 1 -type d | wc -l) directories, $(du -sb "$work/$set/data" | cut -f1) bytes" >"$work/$set/shape"
done

say "configuring and building the consumer project"
configure_ours

say "rebuilds, $rounds rounds each side"
measure big "$work/big/data/big.bin" "$rounds"
measure wide "$work/wide/data/d$((wide_dirs / 2))/f050" "$rounds"
measure deep "$work/deep/data/a0/b0/c0/f00" "$rounds"
measure literal "$work/literal/data/big.bin" "$rounds"
# The object with SHA-256 holds 32 bytes more a file, or the digests are
# missing.
declare -A object_more
for set in "${digest_sets[@]}"; do
  object_more[$set]=$(($(object_bytes "$set" sha256) - $(object_bytes "$set" ours)))
  files=$(find "$work/$set/data" -type f | wc -l)
  ((object_more[$set] >= 32 * files)) ||
    { echo "run.sh: $(program "$set" sha256)'s object holds ${object_more[$set]} bytes more than $(program "$set" ours)'s, less than 32 a file" >&2; exit 1; }
done
say "builds with nothing changed, $rounds rounds each side"
write_noop_baseline wide
measure_noop wide "$rounds"
say "cp -r"
declare -A min_copy
for set in big wide deep; do min_copy[$set]=$(copy_time "$set"); done
say "array literals, $literal_rounds rounds"
literal_seconds=$(literal_time literal)

# --- Results ----------------------------------------------------------------
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; }
# Targets hold for the full data sets; a quick run's figures are mostly fixed
# costs.
verdict() { # ratio op target
  if ((quick)); then
    echo "$2 $3 (full run only)"
  elif awk -v r="$1" -v t="$3" -v op="$2" 'BEGIN { exit !(op == "<=" ? r <= t : r >= t) }'; then
    echo "$2 $3: met"
  else
    echo "$2 $3: MISSED"
  fi
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

{
  echo "Machine: $jobs cores, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo); $(uname -sr)"
  echo "Compiler: $("$cxx" --version | head -n 1); $(cmake --version | head -n 1); ninja $(ninja --version)"
  echo "Run: $( ((quick)) && echo quick || echo full ), wall times the minimum of $rounds rounds (array literals: $literal_rounds)"
  echo
  echo "| rebuild after one file changed | data | ours, s | floor, s | ratio | target |"
  echo "| --- | --- | ---: | ---: | ---: | --- |"
  declare -A title=([big]="(a) one ${big_mib} MiB file" [wide]="(b) $((wide_dirs * wide_files)) files of 100 B in $wide_dirs directories" [deep]="(c) $((deep_top * deep_mid * deep_leaf * deep_files)) files of 1-8 KiB, three levels deep")
  declare -A target=([big]=1.0 [wide]=1.0 [deep]=1.0)
  for set in big wide deep; do
    ours=$(min <"$work/$set/ours.times")
    floor=$(min <"$work/$set/floor.times")
    r=$(ratio "$floor" "$ours")
    echo "| ${title[$set]} | $(cat "$work/$set/shape") | $ours | $floor | $r | $(verdict "$r" "<=" "${target[$set]}") |"
  done
  echo
  echo "| rebuild after one file changed, with DIGEST SHA256 | data | plain, s | with SHA-256, s | ratio | generator, plain, s | generator, with SHA-256, s | object, bytes more | a file, bytes more | target |"
  echo "| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | --- |"
  for set in "${digest_sets[@]}"; do
    plain=$(min <"$work/$set/ours.times")
    digested=$(min <"$work/$set/sha256.times")
    files=$(find "$work/$set/data" -type f | wc -l)
    per_file=$(awk -v b="${object_more[$set]}" -v f="$files" 'BEGIN { printf "%.2f", b / f }')
    echo "| ${title[$set]} | $(cat "$work/$set/shape") | $plain | $digested | $(ratio "$plain" "$digested") | $(generator_time "$set" ours) | $(generator_time "$set" sha256) | ${object_more[$set]} | $per_file | (no target) |"
  done
  echo
  ours=$(min <"$work/wide/noop.ours.times")
  baseline=$(min <"$work/wide/noop.baseline.times")
  r=$(ratio "$baseline" "$ours")
  echo "| build with nothing changed | data | ours, s | build.ninja of one edge, s | ratio | target |"
  echo "| --- | --- | ---: | ---: | ---: | --- |"
  echo "| ${title[wide]} | $(cat "$work/wide/shape") | $ours | $baseline | $r | $(verdict "$r" "<=" 1.5) |"
  echo
  echo "Where Ninja's time goes with nothing changed, ms (\`ninja -d stats\`, one more build each):"
  echo
  echo "| data | side | .ninja parse | .ninja_log load | .ninja_deps load | depfile load | node stat |"
  echo "| --- | --- | ---: | ---: | ---: | ---: | ---: |"
  for side in ours baseline; do
    printf '| %s | %s' "${title[wide]}" "$side"
    for metric in ".ninja parse" ".ninja_log load" ".ninja_deps load" "depfile load" "node stat"; do
      printf ' | %s' "$(ninja_metric "$work/wide/noop.$side.stats" "$metric")"
    done
    printf ' |\n'
  done
  echo
  echo "| peak memory of the heaviest step | ours | floor | payload | ours - payload | target |"
  echo "| --- | --- | --- | ---: | ---: | --- |"
  for set in big wide deep; do
    read -r ours_kib ours_step < <(heaviest "$set" ours)
    read -r floor_kib floor_step < <(heaviest "$set" floor)
    payload=$(($(du -sb "$work/$set/data" | cut -f1) / 1024))
    over=$(mib "$((ours_kib - payload))")
    met="(no target)"
    if [ "$set" = big ]; then
      met=$(verdict "$over" "<=" 64)
    fi
    echo "| ${title[$set]} | $(mib "$ours_kib") MiB ($ours_step) | $(mib "$floor_kib") MiB ($floor_step) | $(mib "$payload") MiB | $over MiB | $met |"
  done
  echo
  echo "| for scale | data | cp -r, s | our rebuild, s | floor, s |"
  echo "| --- | --- | ---: | ---: | ---: |"
  for set in big wide deep; do
    echo "| ${title[$set]} | $(cat "$work/$set/shape") | ${min_copy[$set]} | $(min <"$work/$set/ours.times") | $(min <"$work/$set/floor.times") |"
  done
  echo
  ours=$(min <"$work/literal/ours.times")
  literal_per=$(awk -v s="$literal_seconds" -v m="$literal_mib" 'BEGIN { printf "%.4f", s / m }')
  ours_per=$(awk -v s="$ours" -v m="$literal_mib" 'BEGIN { printf "%.4f", s / m }')
  r=$(ratio "$ours_per" "$literal_per")
  echo "| one ${literal_mib} MiB file, rebuild per MiB | ours, s/MiB | array literals (xxd -i, -O2), s/MiB | speed-up | target |"
  echo "| --- | ---: | ---: | ---: | --- |"
  echo "| $literal_mib MiB in $ours s against $literal_seconds s | $ours_per | $literal_per | $r | $(verdict "$r" ">=" 100) |"
  read -r literal_kib _ < <(cat "$work/literal/literal."*.steps | awk '$2 > p { p = $2 } END { print p }')
  echo
  echo "Peak memory of the array literals' compile: $(mib "$literal_kib") MiB."
  echo
  echo "Where the time of the fastest rebuild goes, s (the rest: cmake --build and Ninja themselves):"
  echo
  echo "| data | ours | walk | shard | object | depfile transform | link | rest | floor | assemble | link | rest |"
  echo "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"
  title[literal]="one ${literal_mib} MiB file"
  for set in big wide deep literal; do
    echo "| ${title[$set]} | $(fastest_round "$set" ours walk shard object "depfile transform" link) | $(fastest_round "$set" floor assemble link) |"
  done
} | tee "$work/results.md"

echo
echo "Took $((SECONDS - started)) s"
