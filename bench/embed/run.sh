#!/usr/bin/env bash
# Benchmark of embedding (see README.md beside this file). For each workload,
# through CMake, three figures of each contender: the clean build (a fresh
# `cmake --build` of a build directory just configured, the configure not
# timed), the rebuild after a few bytes in the middle of one file change,
# and the build with nothing changed. Each figure is the ratio, within a
# round, of a contender's time to the figure's baseline in that round; the
# contenders are interleaved in each round, in reverse order every other
# round, and the table gives the median of the rounds' ratios and their
# range. Writes results.md, and the plots where --plots-into says.
#
#   bench/embed/run.sh [--quick] [--only <workload>[,...]] [--rounds N]
#                      [--plots-into DIR] [--keep]
#
# --quick           a small run for CI: small data sets, 3 rounds
# --only W,...      only these workloads: deep, wide, wider, big, huge (under
#                   Ninja), make-deep, make-wide, make-wider (under Make)
# --rounds N        rounds of each workload (default 5; --quick 3)
# --plots-into DIR  write the plots (SVG) into DIR; without it they are made
#                   in the work directory only
# --keep            keep the work directory
# CXX, CC           the compilers (default c++, cc)
# TMPDIR            where the work directory is made (default /tmp)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)

quick=0 keep=0 only="" rounds="" plots_into=""
while (($#)); do
  case $1 in
    --quick) quick=1 ;;
    --keep) keep=1 ;;
    --only) only=${2:?--only needs workloads}; shift ;;
    --rounds) rounds=${2:?--rounds needs a number}; shift ;;
    --plots-into) plots_into=${2:?--plots-into needs a directory}; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown argument \"$1\" (try --help)" >&2; exit 2 ;;
  esac
  shift
done
[[ -z $rounds || $rounds =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: --rounds takes a number" >&2; exit 2; }
if [ -n "$plots_into" ]; then
  mkdir -p "$plots_into"
  plots_into=$(cd "$plots_into" && pwd)
fi

# The data sets, by shape (see make_data.cpp): deep, files of 1 to 8 KiB
# three levels down; wide and wider, files of 100 B in directories of 100;
# big and huge, one file. --quick makes each smaller.
declare -A data_args data_title
if ((quick)); then
  data_args=([deep]="deep 4 4 2 5" [wide]="wide 10 100 100" [wider]="wide 40 100 100"
             [big]="one 8" [huge]="one 32")
  : "${rounds:=3}"
else
  data_args=([deep]="deep 10 10 5 10" [wide]="wide 500 100 100" [wider]="wide 2000 100 100"
             [big]="one 256" [huge]="one 1024")
  : "${rounds:=5}"
fi
read -r -a shape <<<"${data_args[deep]}"
data_title[deep]="$((shape[1] * shape[2] * shape[3] * shape[4])) files of 1-8 KiB, three levels deep"
for set in wide wider; do
  read -r -a shape <<<"${data_args[$set]}"
  data_title[$set]="$((shape[1] * shape[2])) files of ${shape[3]} B in ${shape[1]} directories"
done
for set in big huge; do
  read -r -a shape <<<"${data_args[$set]}"
  data_title[$set]="one file of ${shape[1]} MiB"
done

# Workloads: a data set and a generator. Under Ninja every contender; under
# Make every one that CMake generates (the one-edge build.ninja is Ninja's).
# xxd -i compiles a C file a file: only where that is reasonable; objcopy
# runs once a file: not for 200,000 of them; #embed of the 1 GiB file takes
# clang 19 some 44 s and 12 GiB a compile: left out.
all_workloads=(deep wide wider big huge make-deep make-wide)
declare -A contenders
if ((quick)); then
  all_workloads=(deep wide wider big make-deep)
  contenders=([deep]="ours ours-sha256 floor split onedge ld objcopy embed xxd"
              [wide]="ours floor split onedge"
              [wider]="ours floor split onedge"
              [big]="ours ours-sha256 floor split onedge"
              [make-deep]="ours floor split")
else
  contenders=([deep]="ours ours-sha256 floor split onedge ld objcopy embed xxd"
              [wide]="ours floor split onedge ld objcopy embed"
              [wider]="ours floor split onedge ld embed"
              [big]="ours ours-sha256 floor split onedge ld objcopy embed"
              [huge]="ours floor split onedge ld objcopy"
              [make-deep]="ours floor split ld objcopy embed xxd"
              [make-wide]="ours floor split ld"
              [make-wider]="ours floor split ld embed")
fi
workloads=("${all_workloads[@]}")
if [ -n "$only" ]; then
  IFS=, read -r -a workloads <<<"$only"
  for w in "${workloads[@]}"; do
    [ -n "${contenders[$w]:-}" ] ||
      { echo "run.sh: no workload \"$w\" (${!contenders[*]})" >&2; exit 2; }
  done
fi

started=$SECONDS
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
jobs=$(nproc 2>/dev/null || echo 2)

# shellcheck disable=SC1091 # bench/common.sh, found from this script's directory
. "$here/../common.sh"

# What the benchmarks need, installed where missing.
"$here/../../dependencies.sh" bench

cxx=$(command -v "${CXX:-c++}") || { echo "run.sh: no C++ compiler \"${CXX:-c++}\"" >&2; exit 1; }
cc=$(command -v "${CC:-cc}") || { echo "run.sh: no C compiler \"${CC:-cc}\"" >&2; exit 1; }
clang19=""
for candidate in clang-19 clang-20 clang-21 clang; do
  if command -v "$candidate" >/dev/null &&
    [ "$("$candidate" -dumpversion | cut -d. -f1)" -ge 19 ] 2>/dev/null; then
    clang19=$(command -v "$candidate")
    break
  fi
done
if [ -z "$clang19" ]; then
  say "no clang 19 or later: the #embed contender is skipped"
fi
cmake_version=$(cmake --version | awk 'NR == 1 { print $3 }')

work=$(mktemp -d "${TMPDIR:-/tmp}/builtin_tree-bench-embed.XXXXXX")
if ((keep)); then
  trap 'echo "run.sh: the work directory is $work" >&2' EXIT
else
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/times" "$work/steps" "$work/logs" "$work/b"
# ccache keeps its cache in the work directory, and names paths below it
# relative to it, so that each build directory finds the others' objects.
export CCACHE_DIR=$work/ccache CCACHE_BASEDIR=$work CCACHE_NOHASHDIR=1

# Every step of every build runs through this launcher, which appends
# "<seconds> <peak KiB> <command>" to the file in $STEP_LOG.
launcher=$work/step
cat >"$launcher" <<'EOF'
#!/bin/sh
exec /usr/bin/time -a -o "$STEP_LOG" -f '%e %M %C' "$@"
EOF
chmod +x "$launcher"
export STEP_LOG=$work/steps/untimed


now() { echo "$EPOCHREALTIME"; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.4f\n", b - a }'; }

# --- Data -------------------------------------------------------------------
say "building make_data"
"$cxx" -std=c++20 -O2 -o "$work/make_data" "$here/make_data.cpp"

# The set's data in $work/data/<set>/data, and what the contenders need, in
# $work/setup/<set>: files.txt, every file relative to the set's directory,
# sorted; lists/<n>.txt, the files of the n-th directory that holds files;
# count.txt; floor.s; split/; embed/; onedge/build.ninja; changed, the file
# that the rebuilds change (the middle one); first, the first file's first
# byte.
declare -A made
make_set() { # set
  local set=$1 base=$work/data/$1 setup=$work/setup/$1
  [ -z "${made[$set]:-}" ] || return 0
  made[$set]=1
  say "making the data set $set: ${data_title[$set]}"
  mkdir -p "$base" "$setup/lists" "$setup/split" "$setup/embed" "$setup/onedge"
  read -r -a args <<<"${data_args[$set]}"
  "$work/make_data" "${args[0]}" "$base/data" "${args[@]:1}"
  # Directory and name apart, so that a directory's files are together.
  (cd "$base" && find data -type f -printf '%h\t%f\n') | LC_ALL=C sort -t "$(printf '\t')" -k1,1 -k2,2 |
    awk -F'\t' -v setup="$setup" -v base="$base" '
      function quoted(s) { gsub(/[\\"]/, "\\\\&", s); return "\"" s "\"" }
      function symbol(s) { gsub(/[^A-Za-z0-9]/, "_", s); return s }
      function table_head(label) {
        return "  .section .data.rel.ro,\"aw\"\n  .balign 8\n  .globl " label "\n" label ":\n"
      }
      function close_dir() {
        if (n < 0) return
        printf "%s%s", table_head("bench_dir_" n), table >part
        print stack >part
        close(part); close(list); close(embed)
        printf "  .quad .Ld%d, bench_dir_%d, %d\n", n, n, in_dir >(setup "/dirs.table")
        printf ".Ld%d: .asciz %s\n", n, quoted(dir) >(setup "/dirs.names")
      }
      BEGIN {
        n = -1; files = 0; stack = "  .section .note.GNU-stack,\"\",@progbits"
        print "  .section .rodata" >(setup "/floor.data")
      }
      $1 != dir {
        close_dir()
        dir = $1; n++; in_dir = 0; table = ""
        part = setup "/split/" n ".s"; list = setup "/lists/" n ".txt"; embed = setup "/embed/" n ".c"
        print "  .section .rodata" >part
      }
      {
        path = $1 "/" $2
        print path >list
        print path >(setup "/files.txt")
        first = files == 0 ? "  .globl bench_first\nbench_first:\n" : ""
        # Each size is set right after its file, where the assembler knows
        # it: a difference of labels in the table would be resolved at the
        # end, in time quadratic in the files.
        printf "%s.Lf%d: .incbin %s\n  .set .Ls%d, . - .Lf%d\n", first, files, quoted(base "/" path), files, files >(setup "/floor.data")
        printf ".Ln%d: .asciz %s\n", files, quoted(path) >(setup "/floor.names")
        printf "  .quad .Ln%d, .Lf%d, .Ls%d\n", files, files, files >(setup "/floor.table")
        printf "%s.Lf%d: .incbin %s\n  .set .Ls%d, . - .Lf%d\n.Ln%d: .asciz %s\n", first, in_dir, quoted(base "/" path), in_dir, in_dir, in_dir, quoted(path) >part
        table = table sprintf("  .quad .Ln%d, .Lf%d, .Ls%d\n", in_dir, in_dir, in_dir)
        printf "const unsigned char bench_%s[] = {\n#embed %s\n};\n", symbol(path), quoted(base "/" path) >embed
        files++; in_dir++
      }
      END {
        close_dir()
        printf "%s", table_head("bench_files") >(setup "/floor.head")
        printf "  .globl bench_count\nbench_count: .quad %d\n%s\n", files, stack >(setup "/floor.tail")
        printf "  .section .rodata\n" >(setup "/dirs.head")
        printf "%s", table_head("bench_dirs") >(setup "/dirs.mid")
        printf "  .globl bench_dir_count\nbench_dir_count: .quad %d\n%s\n", n + 1, stack >(setup "/dirs.tail")
        print n + 1 >(setup "/count.txt")
      }'
  (cd "$setup" && cat floor.data floor.names floor.head floor.table floor.tail >floor.s &&
    cat dirs.head dirs.names dirs.mid dirs.table dirs.tail >split/dirs.s &&
    rm floor.data floor.names floor.head floor.table floor.tail dirs.*)
  local files
  files=$(wc -l <"$setup/files.txt")
  sed -n "$((files / 2 + 1))p" "$setup/files.txt" >"$setup/changed"
  od -An -tu1 -N1 "$base/$(head -n 1 "$setup/files.txt")" | tr -d ' ' >"$setup/first"
  echo "$files files, $(find "$base/data" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }') bytes" >"$setup/shape"
  # The no-op baseline: a build.ninja of one edge with every file as an
  # input, the least a build that notices a change to any of them looks at.
  {
    # shellcheck disable=SC2016 # Ninja's $out
    printf 'rule touch\n  command = touch $out\n'
    printf 'build out: touch'
    sed "s|^|$base/|; s/[\$ :]/\$&/g; s/^/ /" "$setup/files.txt" | tr -d '\n'
    printf '\n'
  } >"$setup/onedge/build.ninja"
}

# The file that a rebuild changes: a few bytes in its middle, the same
# within a round, which changes its time stamp and content but not its size.
change() { # set round
  local file size
  file=$work/data/$1/$(cat "$work/setup/$1/changed")
  size=$(stat -c %s "$file")
  printf 'round %04d' "$2" | dd of="$file" bs=1 seek=$((size / 2)) conv=notrunc status=none
}

# --- Contenders -------------------------------------------------------------
# A build directory a contender and generator, used again by each workload:
# the compilers found once. The symbol of the first file's bytes, as each
# contender names it.
first_symbol() { # contender set
  local path
  path=$(head -n 1 "$work/setup/$2/files.txt" | sed 's/[^A-Za-z0-9]/_/g')
  case $1 in
    floor | split | none) echo bench_first ;;
    ld | objcopy) echo "_binary_${path}_start" ;;
    embed) echo "bench_$path" ;;
    xxd) echo "$path" ;;
  esac
}

dir_of() { echo "$work/b/$1-$2"; } # contender workload-generator

# Configures a contender's build directory for a set, anew but for the cache
# of what CMake found of the compilers, and keeps it as configured in
# <dir>.configured, which each clean build starts from. Ours builds the
# generator and the library first, which no timed build does again.
configure() { # contender set generator
  local contender=$1 set=$2 gen=$3 dir
  dir=$(dir_of "$contender" "$gen")
  rm -rf "$dir.configured"
  if [ -d "$dir" ]; then
    find "$dir" -mindepth 1 -maxdepth 1 ! -name CMakeCache.txt ! -name CMakeFiles -exec rm -rf {} +
    find "$dir/CMakeFiles" -mindepth 1 -maxdepth 1 ! -name "$cmake_version" -exec rm -rf {} +
  fi
  local generator=Ninja args=()
  [ "$gen" = ninja ] || generator="Unix Makefiles"
  case $contender in
    ours | ours-sha256)
      args=(-S "$here" -DBENCH_FACILITY_LAUNCHER="$(command -v ccache)")
      [ "$contender" = ours ] || args+=(-DBENCH_DIGEST=ON)
      ;;
    *)
      args=(-S "$here/contenders" -DBENCH_CONTENDER="$contender" -DBENCH_SETUP="$work/setup/$set"
            -DBENCH_FIRST="$(first_symbol "$contender" "$set")"
            -DBENCH_FIRST_BYTE="$(cat "$work/setup/$set/first")")
      [ "$contender" = embed ] && args+=(-DCMAKE_C_COMPILER="$clang19") || args+=(-DCMAKE_C_COMPILER="$cc")
      args+=(-DCMAKE_ASM_COMPILER="$cc")
      ;;
  esac
  logged "$work/logs/configure-$contender-$gen.log" cmake "${args[@]}" -B "$dir" -G "$generator" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" -DBENCH_DATA_BASE="$work/data/$set" \
    -DBENCH_STEP_LAUNCHER="$launcher"
  if [[ $contender == ours* ]]; then
    logged "$work/logs/facility-$contender-$gen.log" \
      cmake --build "$dir" -j"$jobs" --target builtin_tree_generator builtin_tree
  fi
  cp -a "$dir" "$dir.configured"
}

# The program of a contender and the figure's checks.
program() { echo "$(dir_of "$1" "$2")/embed"; } # contender generator

# One timed build of a contender: `cmake --build` for a clean build and a
# rebuild, and for a build with nothing changed under Make; Ninja itself for
# a build with nothing changed under Ninja, as the one-edge baseline has no
# CMake to start. Appends "<round> <seconds>" to
# times/<workload>.<figure>.<contender>, the steps to
# steps/<workload>.<figure>.<contender>.<round>.
timed_build() { # workload figure contender round
  local workload=$1 figure=$2 contender=$3 round=$4 gen=ninja dir t log steps
  [[ $workload != make-* ]] || gen="make"
  dir=$(dir_of "$contender" "$gen")
  log=$work/logs/$workload.$figure.$contender.$round
  steps=$work/steps/$workload.$figure.$contender.$round
  : >"$steps"
  sync
  if [ "$contender" = onedge ]; then
    t=$(now)
    STEP_LOG=$steps logged "$log" ninja -C "$dir"
  elif [ "$figure" = noop ] && [ "$gen" = ninja ]; then
    t=$(now)
    STEP_LOG=$steps logged "$log" ninja -C "$dir" embed
  else
    t=$(now)
    STEP_LOG=$steps logged "$log" cmake --build "$dir" -j"$jobs" --target embed
  fi
  echo "$round $(since "$t")" >>"$work/times/$workload.$figure.$contender"
}

# The steps that lay a contender's tree in, as its step log names them.
data_step() { # contender
  case $1 in
    ours*) echo 'builtin-tree-gen .*--output ' ;;
    floor | split) echo '\.s( |$)' ;;
    ld) echo '^[^ ]+ [^ ]+ ld -r -b binary ' ;;
    objcopy) echo ' objcopy -I binary ' ;;
    embed) echo '/embed/[0-9]+\.c( |$)' ;;
    xxd) echo ' xxd -i ' ;;
  esac
}

# What each figure's build must have done: a clean build and a rebuild laid
# the tree in and linked, and the program runs; a rebuild of an .incbin
# contender assembled one file; a rebuild of ours read the changed file's
# shard again where the tree has shards; a build with nothing
# changed did nothing (under Ninja "ninja: no work to do.", or, for ours, the
# look alone; under Make, no step but ours' look).
check() { # workload figure contender round
  local workload=$1 figure=$2 contender=$3 round=$4 gen=ninja log steps
  [[ $workload != make-* ]] || gen="make"
  log=$work/logs/$workload.$figure.$contender.$round
  steps=$work/steps/$workload.$figure.$contender.$round
  fail() { echo "run.sh: $workload, $figure, $contender, round $round: $*" >&2; cat "$log" >&2; exit 1; }
  case $figure in
    clean | rebuild)
      [ "$contender" = onedge ] && return 0
      grep -Eq -e "$(data_step "$contender")" "$steps" || fail "the tree was not laid in"
      grep -Eq -e ' -o embed( |$)' "$steps" || fail "the program was not linked"
      if [ "$figure" = rebuild ] && [[ $contender == floor || $contender == split ]] &&
        [ "$(grep -Ec -e ' -c [^ ]*\.s( |$)' "$steps")" != 1 ]; then
        fail "assembled other than one file"
      fi
      if [ "$figure" = rebuild ] && [[ $contender == ours* ]] &&
        grep -q -e '--from-plan ' "$steps" && ! grep -q -e '--shard ' "$steps"; then
        fail "no shard was read again"
      fi
      "$(program "$contender" "$gen")" || fail "the program failed"
      ;;
    noop)
      if [ "$gen" = ninja ]; then
        if [[ $contender == ours* ]]; then
          ! grep '^\[' "$log" | grep -qv '\] Looking at ' || fail "did some work"
        else
          grep -qx 'ninja: no work to do\.' "$log" || fail "did some work"
        fi
      fi
      ! grep -v -e '--look ' "$steps" | grep -q . || fail "ran a step"
      ;;
  esac
}

# Runs a workload: configures each contender, then `rounds` rounds, each of
# the three figures in turn, with the contenders in order in even rounds and
# in reverse in odd ones.
run_workload() { # workload
  local workload=$1 set=${1#make-} gen=ninja round figure contender order=() list
  [[ $workload != make-* ]] || gen="make"
  read -r -a list <<<"${contenders[$workload]}"
  if [ -z "$clang19" ]; then
    local kept=()
    for contender in "${list[@]}"; do [ "$contender" = embed ] || kept+=("$contender"); done
    list=("${kept[@]}")
  fi
  make_set "$set"
  say "$workload: configuring ${list[*]}"
  for contender in "${list[@]}"; do
    if [ "$contender" = onedge ]; then
      rm -rf "$(dir_of onedge "$gen")"
      cp -a "$work/setup/$set/onedge" "$(dir_of onedge "$gen")"
    else
      configure "$contender" "$set" "$gen"
    fi
  done
  for ((round = 0; round < rounds; round++)); do
    order=("${list[@]}")
    if ((round % 2)); then
      for ((i = 0; i < ${#list[@]}; i++)); do order[i]=${list[${#list[@]} - 1 - i]}; done
    fi
    say "$workload: round $((round + 1)) of $rounds"
    for contender in "${order[@]}"; do
      [ "$contender" != onedge ] || continue
      rm -rf "$(dir_of "$contender" "$gen")"
      cp -a "$(dir_of "$contender" "$gen").configured" "$(dir_of "$contender" "$gen")"
      timed_build "$workload" clean "$contender" "$round"
      check "$workload" clean "$contender" "$round"
    done
    # The one-edge build.ninja as up to date as the others.
    if [[ " ${list[*]} " == *" onedge "* ]]; then
      logged "$work/logs/onedge-update.log" ninja -C "$(dir_of onedge "$gen")"
    fi
    for contender in "${order[@]}"; do
      [ "$contender" != onedge ] || continue
      change "$set" "$round"
      timed_build "$workload" rebuild "$contender" "$round"
      check "$workload" rebuild "$contender" "$round"
    done
    # Each brought up to date after the last change, untimed.
    for contender in "${order[@]}"; do
      if [ "$contender" = onedge ]; then
        logged "$work/logs/update.log" ninja -C "$(dir_of onedge "$gen")"
      else
        STEP_LOG=$work/steps/untimed logged "$work/logs/update.log" \
          cmake --build "$(dir_of "$contender" "$gen")" -j"$jobs" --target embed
      fi
    done
    for contender in "${order[@]}"; do
      timed_build "$workload" noop "$contender" "$round"
      check "$workload" noop "$contender" "$round"
    done
  done
  # Where Ninja's time goes with nothing changed, once more each.
  if [ "$gen" = ninja ]; then
    STEP_LOG=$work/steps/untimed ninja -C "$(dir_of ours ninja)" -d stats embed >"$work/logs/$workload.stats.ours"
    [[ " ${list[*]} " != *" onedge "* ]] ||
      ninja -C "$(dir_of onedge ninja)" -d stats >"$work/logs/$workload.stats.onedge"
  fi
  # The sizes: the program's, stripped and not, and ours' object.
  for contender in "${list[@]}"; do
    [ "$contender" != onedge ] || continue
    local prog
    prog=$(program "$contender" "$gen")
    strip -o "$work/stripped" "$prog"
    echo "$(stat -c %s "$prog") $(stat -c %s "$work/stripped")" >"$work/times/$workload.size.$contender"
    rm -f "$work/stripped"
  done
  stat -c %s "$(dir_of ours "$gen")/builtin_tree_embed/embed/data.o" >"$work/times/$workload.object.ours"
  echo "${list[*]}" >"$work/times/$workload.contenders"
  # Space back for the next workload.
  for contender in "${list[@]}"; do rm -rf "$(dir_of "$contender" "$gen").configured"; done
}

# The trivial program, for the sizes: the contenders' main with one byte of
# data, under Ninja.
mkdir -p "$work/data/none/data"
logged "$work/logs/none.log" cmake -S "$here/contenders" -B "$work/b/none" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_ASM_COMPILER="$cc" \
  -DBENCH_CONTENDER=none -DBENCH_DATA_BASE="$work/data/none"
logged "$work/logs/none-build.log" cmake --build "$work/b/none"
strip -o "$work/none-stripped" "$work/b/none/embed"
trivial_size="$(stat -c %s "$work/b/none/embed") $(stat -c %s "$work/none-stripped")"

for workload in "${workloads[@]}"; do
  run_workload "$workload"
done

# --- Results ----------------------------------------------------------------
say "results"
took=$((SECONDS - started))
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
kernel=$(uname -sr)
cxx_version=$("$cxx" --version | sed -n 1p)
cc_version=$("$cc" --version | sed -n 1p)
clang_version=""
[ -z "$clang19" ] || clang_version=$("$clang19" --version | sed -n 1p)
cmake_version_line=$(cmake --version | sed -n 1p)
ninja_version=$(ninja --version)
make_version=$(make --version | sed -n 1p)
declare -p quick rounds jobs workloads data_title trivial_size took cpu kernel load_start \
  cxx_version cc_version clang_version cmake_version_line ninja_version make_version >"$work/meta.sh"
"$here/results.sh" "$work" "$plots_into"
