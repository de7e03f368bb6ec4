#!/usr/bin/env bash
# What laying each distinct content in once saves and costs (see README.md
# beside this file), against a baseline checkout of builtin_tree, such as
# the commit before it (`git worktree add --detach <dir> <commit>`): the
# same bench/embed project, from this checkout and from the baseline's, in
# two build directories, lays in 5,000 files of 1 to 8 KiB of which half are
# copies of 300 others (make_data copies), then 5,000 with no copies
# (make_data deep), then 50,000 of 100 B (make_data wide). In each round, in alternating order, each has its clean
# build (from a copy of its build directory as configured, with the
# generator and the library built), its rebuild after a few bytes in the
# middle of one file (a copy, where there are copies) change, and its build
# with nothing changed; the figures are this checkout's time over the
# baseline's within a round, their median and range. Then the bytes of the
# objects, and what the generator's one step saves on the repository's own
# files (but its PNGs) and on a copy of /usr/include/boost, where installed.
#
#   bench/embed/copies.sh --baseline <checkout> [--rounds N] [--jobs N]
# --jobs N  the builds' parallel jobs (default 6)
# TMPDIR    where the work directory is made (default /tmp)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
rounds=5 baseline="" jobs=6
while (($#)); do
  case $1 in
    --rounds) rounds=${2:?--rounds needs a number}; shift ;;
    --baseline) baseline=${2:?--baseline needs a checkout}; shift ;;
    --jobs) jobs=${2:?--jobs needs a number}; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "copies.sh: unknown argument \"$1\" (try --help)" >&2; exit 2 ;;
  esac
  shift
done
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "copies.sh: --rounds takes a number" >&2; exit 2; }
[ -f "$baseline/bench/embed/CMakeLists.txt" ] ||
  { echo "copies.sh: --baseline takes a checkout of builtin_tree's repository" >&2; exit 2; }
baseline=$(cd "$baseline" && pwd)

# shellcheck disable=SC1091 # bench/common.sh, found from this script's directory
. "$here/../common.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/copies_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
c++ -std=c++20 -O2 -o "$work/make_data" "$here/make_data.cpp"

now() { date +%s.%N; }
# Seconds that `cmake --build <dir> --target embed`, or Ninja itself with
# nothing to do, takes.
timed() { # how dir
  local start
  start=$(now)
  if [ "$1" = noop ]; then
    ninja -C "$2" -j"$jobs" embed >"$work/out"
    # Ours' look at the files of a tree laid in by steps runs, and finds
    # nothing to do.
    if grep '^\[' "$work/out" | grep -qv '] Looking at '; then
      echo "copies.sh: a build with nothing changed did work:" >&2
      cat "$work/out" >&2
      exit 1
    fi
  else
    cmake --build "$2" -j"$jobs" --target embed >/dev/null
  fi
  echo "$(now) - $start" | bc
}

# The median and the range of a list of numbers.
summary() {
  tr ' ' '\n' | sed '/^$/d' | sort -g |
    awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%.2f (%.2f-%.2f)", m, v[1], v[NR] }'
}
saved() { # ours baseline
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%d (%.1f %%)", b - a, 100 * (b - a) / b }'
}

# The data sets: 5,000 files of 1 to 8 KiB, half of them copies, whose
# rebuild changes a copy; as many without copies (make_data deep, the shape
# of run.sh's deep workload); and 50,000 files of 100 B without copies, all
# of one size (run.sh's wide), whose rebuilds change the middle file.
sets=(copies distinct one-size)
declare -A data_args=([copies]="copies 50 100 300" [distinct]="deep 10 10 5 10"
                      [one-size]="wide 500 100 100")
declare -A title=([copies]="5,000 files of 1-8 KiB, half of them copies of 300 others"
                  [distinct]="5,000 files of 1-8 KiB, none a copy"
                  [one-size]="50,000 files of 100 B, none a copy")
declare -A source=([ours]=$here [baseline]=$baseline/bench/embed)
declare -A objects
for set in "${sets[@]}"; do
  say "making the data set $set"
  read -r -a args <<<"${data_args[$set]}"
  mkdir -p "$work/$set"
  "$work/make_data" "${args[0]}" "$work/$set/data" "${args[@]:1}"
  mapfile -t files < <(cd "$work/$set" && find data -type f | LC_ALL=C sort)
  changed=${files[$((${#files[@]} / 2 + 1))]} # odd-numbered: for copies, a copy
  for c in ours baseline; do
    say "configuring $c for $set"
    logged "$work/$c.log" cmake -S "${source[$c]}" -B "$work/$set.$c" -G Ninja \
      -DBENCH_DATA_BASE="$work/$set"
    logged "$work/$c.log" cmake --build "$work/$set.$c" --target builtin_tree_generator builtin_tree
    cp -a "$work/$set.$c" "$work/$set.$c.configured"
  done

  unset ratios times
  declare -A ratios times
  for ((round = 0; round < rounds; ++round)); do
    say "$set: round $((round + 1)) of $rounds"
    order=(ours baseline)
    ((round % 2)) && order=(baseline ours)
    for c in "${order[@]}"; do
      rm -rf "${work:?}/$set.$c"
      cp -a "$work/$set.$c.configured" "$work/$set.$c"
      sync
      times[clean.$c]=$(timed clean "$work/$set.$c")
    done
    size=$(stat -c %s "$work/$set/$changed")
    printf 'round %04d' "$round" | dd of="$work/$set/$changed" bs=1 seek=$((size / 2)) \
      conv=notrunc status=none
    for c in "${order[@]}"; do
      sync
      times[rebuild.$c]=$(timed rebuild "$work/$set.$c")
    done
    for c in "${order[@]}"; do
      sync
      times[noop.$c]=$(timed noop "$work/$set.$c")
    done
    for figure in clean rebuild noop; do
      for c in ours baseline; do
        times[$figure.$c.all]+="${times[$figure.$c]} "
      done
      ratios[$figure]+="$(echo "${times[$figure.ours]} / ${times[$figure.baseline]}" | bc -l) "
    done
  done

  echo "${title[$set]} ($(du -sb "$work/$set/data" | cut -f1) bytes), $rounds rounds:"
  echo
  echo "| figure | ours (s) | baseline (s) | ours / baseline |"
  echo "| --- | ---: | ---: | ---: |"
  declare -A label=([clean]="clean build" [rebuild]="rebuild after one file changed"
                    [noop]="nothing changed")
  for figure in clean rebuild noop; do
    echo "| ${label[$figure]} | $(summary <<<"${times[$figure.ours.all]}") |" \
      "$(summary <<<"${times[$figure.baseline.all]}") | $(summary <<<"${ratios[$figure]}") |"
  done
  echo
  for c in ours baseline; do
    objects[$set.$c]=$(stat -c %s "$work/$set.$c/builtin_tree_embed/embed/data.o")
  done
done

echo "| tree | ours' object (bytes) | baseline's (bytes) | saved |"
echo "| --- | ---: | ---: | ---: |"
for set in "${sets[@]}"; do
  echo "| ${title[$set]} | ${objects[$set.ours]} | ${objects[$set.baseline]} |" \
    "$(saved "${objects[$set.ours]}" "${objects[$set.baseline]}") |"
done

# The generator's one step on a tree: the object's bytes, by each.
one_step() { # generator base
  "$1" --variable t --output "$work/one.o" --base "$2" data >/dev/null
  stat -c %s "$work/one.o"
}
mkdir -p "$work/repo/data"
(cd "$repo" && git ls-files -z | grep -zv '\.png$' | xargs -0 cp --parents -t "$work/repo/data")
trees=("repository's own files, but the PNGs:$work/repo")
if [ -d /usr/include/boost ]; then
  mkdir -p "$work/boost"
  cp -r /usr/include/boost "$work/boost/data"
  trees+=("a copy of /usr/include/boost:$work/boost")
fi
for tree in "${trees[@]}"; do
  base=${tree##*:}
  count=$(find "$base/data" -type f | wc -l)
  a=$(one_step "$work/copies.ours/builtin_tree/builtin-tree-gen" "$base")
  b=$(one_step "$work/copies.baseline/builtin_tree/builtin-tree-gen" "$base")
  echo "| ${tree%:*} ($count files) | $a | $b | $(saved "$a" "$b") |"
done
