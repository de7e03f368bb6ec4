#!/usr/bin/env bash
# What COMPRESS costs a build and saves in bytes (see README.md beside this
# file). The data are text, as a site's are: the repository's own tracked
# files but its PNGs, some 400 of them, so that the tree is laid in by
# steps, as a large one is. Two build directories of bench/embed's project
# lay it in, one without COMPRESS and one with COMPRESS gzip br zstd; in each
# round, in alternating order, each is rebuilt after a few bytes in the
# middle of one file change (its size unchanged), again after every file is
# touched (every shard reads again, and takes the forms its last run made),
# and again from nothing: the tree's steps' outputs removed (a clean build
# of the tree; the generator and the library stay built). In each round too
# the compressors' own time: the generator's one step for the same files on
# one processor, with the forms less without. The figures are the ratios
# of the two builds within a round, their median and range, and what the
# forms add to the clean build over the compressors' own time divided by
# the processors. The
# bytes are those of the tree's object as the generator writes it in one
# step, without forms and with each encoding's, and the time of that step
# for one text file of 4 MiB.
#
#   bench/embed/compress.sh [--rounds N]
# TMPDIR  where the work directory is made (default /tmp)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
# shellcheck source=../common.sh
. "$here/../common.sh"
rounds=5
while (($#)); do
  case $1 in
    --rounds) rounds=${2:?--rounds needs a number}; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "compress.sh: unknown argument \"$1\" (try --help)" >&2; exit 2 ;;
  esac
  shift
done
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "compress.sh: --rounds takes a number" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/compress_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/set/data"
(cd "$repo" && git ls-files -z | grep -zv '\.png$' | xargs -0 cp --parents -t "$work/set/data")
mapfile -t files < <(cd "$work/set" && find data -type f | LC_ALL=C sort)
middle=${files[$((${#files[@]} / 2))]}

now() { date +%s.%N; }
# Seconds that the build of <dir> takes.
timed_build() {
  local start
  start=$(now)
  cmake --build "$1" --target embed >/dev/null
  echo "$(now) - $start" | bc
}

# The seconds that the generator's one step for the files takes on one
# processor, with the options given.
pin_to_last_cpu
[ ${#pin[@]} -gt 0 ] || { echo "compress.sh: needs taskset, to time the compressors" >&2; exit 1; }
one_step() {
  local start
  start=$(now)
  "${pin[@]}" "$gen" --variable t --output "$work/one.o" --base "$work/set" "$@" data
  echo "$(now) - $start" | bc
}
cores=$(nproc)

for c in plain compressed; do
  args=(-DBENCH_DATA_BASE="$work/set")
  [ $c = plain ] || args+=(-DBENCH_COMPRESS="gzip;br;zstd")
  cmake -S "$here" -B "$work/$c" -G Ninja "${args[@]}" >/dev/null
  cmake --build "$work/$c" >/dev/null
done

gen=$work/plain/builtin_tree/builtin-tree-gen
declare -A ratios
for ((round = 0; round < rounds; ++round)); do
  order=(plain compressed)
  ((round % 2)) && order=(compressed plain)
  size=$(stat -c %s "$work/set/$middle")
  printf 'round %04d' "$round" | dd of="$work/set/$middle" bs=1 seek=$((size / 2)) conv=notrunc \
    status=none
  declare -A one all
  for c in "${order[@]}"; do one[$c]=$(timed_build "$work/$c"); done
  find "$work/set/data" -type f -exec touch {} +
  for c in "${order[@]}"; do all[$c]=$(timed_build "$work/$c"); done
  declare -A clean
  for c in "${order[@]}"; do
    rm -rf "$work/$c/builtin_tree_embed/embed/data.o"*
    clean[$c]=$(timed_build "$work/$c")
  done
  bare=$(one_step)
  forms=$(one_step --compress gzip --compress br --compress zstd)
  own=$(echo "$forms - $bare" | bc -l)
  for figure in one all clean; do
    declare -n build=$figure
    ratios[$figure]+="$(echo "${build[compressed]} / ${build[plain]}" | bc -l) "
    ratios[${figure}_s]+="${build[plain]}:${build[compressed]} "
    unset -n build
  done
  ratios[own]+="$own "
  ratios[target]+="$(echo "(${clean[compressed]} - ${clean[plain]}) / ($own / $cores)" | bc -l) "
done

# The median and the range of the numbers given.
summary() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.2f (%.2f-%.2f)", m, v[1], v[NR] }'
}
seconds() { printf '%s\n' "$@" | cut -d: -f"$field"; }

total=$(cat "${files[@]/#/$work/set/}" | wc -c)
echo "## What COMPRESS costs and saves"
echo
echo "${#files[@]} text files, $total bytes (the repository's own), by steps; $rounds rounds."
echo
echo "| rebuild | without (s) | with gzip, br, zstd (s) | ratio |"
echo "| --- | ---: | ---: | ---: |"
for figure in one all clean; do
  read -r -a pairs <<<"${ratios[${figure}_s]}"
  field=1; plain=$(summary $(seconds "${pairs[@]}"))
  field=2; compressed=$(summary $(seconds "${pairs[@]}"))
  read -r -a r <<<"${ratios[$figure]}"
  case $figure in
    one) name="after one changed file" ;;
    all) name="after every file touched" ;;
    clean) name="the tree's steps from nothing" ;;
  esac
  echo "| $name | $plain | $compressed | $(summary "${r[@]}") |"
done
echo
read -r -a r <<<"${ratios[own]}"
echo "The compressors' own time, the one step on one processor ($pinned) with the forms less"
echo "without: $(summary "${r[@]}") s. What the forms add to the clean build, over that time"
read -r -a r <<<"${ratios[target]}"
echo "divided by the $cores processors: $(summary "${r[@]}")."
echo
echo "| laid in with | object (bytes) | forms (bytes) |"
echo "| --- | ---: | ---: |"
object_size() {
  "$gen" --variable t --output "$work/t.o" --base "$work/set" "$@" data
  stat -c %s "$work/t.o"
}
bare=$(object_size)
echo "| no forms | $bare | 0 |"
for e in gzip br zstd; do
  size=$(object_size --compress $e)
  echo "| $e | $size | $((size - bare)) |"
done
size=$(object_size --compress gzip --compress br --compress zstd)
echo "| gzip, br, zstd | $size | $((size - bare)) |"

mkdir -p "$work/large/data"
while [ "$(stat -c %s "$work/large/data/text" 2>/dev/null || echo 0)" -lt $((4 << 20)) ]; do
  cat "${files[@]/#/$work/set/}" >>"$work/large/data/text"
done
truncate -s $((4 << 20)) "$work/large/data/text"
echo
echo "One text file of 4 MiB, the generator's one step (median of $rounds):"
echo
echo "| laid in with | seconds | object (bytes) |"
echo "| --- | ---: | ---: |"
for e in "" gzip br zstd; do
  times=()
  for ((round = 0; round < rounds; ++round)); do
    start=$(now)
    "$gen" --variable t --output "$work/large.o" --base "$work/large" ${e:+--compress $e} data
    times+=("$(echo "$(now) - $start" | bc)")
  done
  echo "| ${e:-no forms} | $(summary "${times[@]}" | cut -d' ' -f1) | $(stat -c %s "$work/large.o") |"
done

# A tree of one step, as builtin_tree_embed() lays a small one in: 16 text
# files of 1 MiB, slices of the 4 MiB one, run as a build runs it (with a
# depfile, so that it keeps its forms by its index). In each round, in
# alternating order: from nothing on one processor and on all; then, on all,
# after a few bytes of one file change, with the forms and without.
mkdir -p "$work/step/data"
for ((i = 0; i < 16; ++i)); do
  dd if="$work/large/data/text" of="$work/step/data/f$i" bs=65536 skip=$i count=16 status=none
done
forms=(--compress gzip --compress br --compress zstd)
# The seconds that the one step for the tree takes, run by the command
# given before it, with the options given after.
step_run() {
  local start before=$1
  shift
  start=$(now)
  ${before:+"${pin[@]}"} "$gen" --variable t --output "$work/step/t.o" --depfile "$work/step/t.d" \
    --base "$work/step" "$@" data 2>>"$work/step/said"
  echo "$(now) - $start" | bc
}
declare -A step
for ((round = 0; round < rounds; ++round)); do
  order=(all one)
  ((round % 2)) && order=(one all)
  for where in "${order[@]}"; do
    rm -f "$work/step/t.o"*
    : >"$work/step/said"
    pinned_run=""
    [ "$where" = one ] && pinned_run=pinned
    step[$where]+="$(step_run "$pinned_run" "${forms[@]}") "
    if [ "$where" = one ]; then
      step[said]+="$(wc -l <"$work/step/said") "
      cp "$work/step/said" "$work/step/said.one"
    fi
  done
  printf 'round %04d' "$round" | dd of="$work/step/data/f7" bs=1 seek=$((1 << 19)) conv=notrunc \
    status=none
  step[again]+="$(step_run "" "${forms[@]}") "
  rm -f "$work/step/t.o"*
  step[bare]+="$(step_run "") "
done
read -r -a on_all <<<"${step[all]}"
read -r -a on_one <<<"${step[one]}"
speedups=()
for ((round = 0; round < rounds; ++round)); do
  speedups+=("$(echo "${on_one[$round]} / ${on_all[$round]}" | bc -l)")
done
echo
echo "A tree of one step, 16 text files of 1 MiB, gzip, br and zstd ($rounds rounds):"
echo
echo "| run | seconds |"
echo "| --- | ---: |"
echo "| from nothing, on one processor | $(summary "${on_one[@]}") |"
echo "| from nothing, on all $cores | $(summary "${on_all[@]}") |"
read -r -a r <<<"${step[again]}"
echo "| after one changed file, on all | $(summary "${r[@]}") |"
read -r -a r <<<"${step[bare]}"
echo "| from nothing, on all, without forms | $(summary "${r[@]}") |"
echo
read -r -a r <<<"${step[said]}"
echo "On one processor the step ran $(summary "${speedups[@]}") times as long as on all, and said"
echo "$(summary "${r[@]}") lines of progress; the last of them:"
echo
echo "    $(tail -n 1 "$work/step/said.one" | sed "s|$work|<work>|")"
