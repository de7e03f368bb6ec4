#!/usr/bin/env bash
# The tables and plots of run.sh, from the times and step logs of its work
# directory: run by run.sh at its end, or again on a directory that it kept.
# Writes <work>/results.md and prints it; makes the plots in <work>/plots, and
# copies them into a directory given.
#
#   bench/embed/results.sh <work> [<plots directory>]
# shellcheck disable=SC2154 # what run.sh ran, from its meta.sh
set -euo pipefail

work=${1:?usage: results.sh <work> [<plots directory>]}
plots_into=${2:-}
# What run.sh ran: quick, rounds, jobs, workloads, data_title, trivial_size,
# the compilers and versions.
# shellcheck source=/dev/null
. "$work/meta.sh"
times=$work/times

declare -A label=([ours]="ours" [ours-sha256]="ours, SHA-256" [floor]="one .incbin file"
                  [split]=".incbin file a directory" [onedge]="build.ninja of one edge"
                  [ld]="ld -r -b binary" [objcopy]="objcopy -I binary" [embed]="#embed"
                  [xxd]="xxd -i")
declare -A figure_title=([clean]="clean build" [rebuild]="rebuild, one file changed"
                         [noop]="nothing changed")
columns=(ours ours-sha256 floor split onedge ld objcopy embed xxd)
figures=(clean rebuild noop)

generator_of() { [[ $1 == make-* ]] && echo make || echo ninja; }
set_of() { echo "${1#make-}"; }
has() { [ -s "$times/$1.$2.$3" ]; } # workload figure contender
in_workload() { [[ " $(cat "$times/$1.contenders") " == *" $2 "* ]]; } # workload contender

# The figure's baseline: under Ninja the one .incbin file for a clean build,
# the file a directory for a rebuild, the one-edge build.ninja with nothing
# changed; under Make the file a directory for all three.
baseline() { # workload figure
  if [ "$(generator_of "$1")" = make ]; then
    echo split
  else
    case $2 in clean) echo floor ;; rebuild) echo split ;; noop) echo onedge ;; esac
  fi
}

# The median of a contender's seconds.
median_time() { # workload figure contender
  cut -d' ' -f2 "$times/$1.$2.$3" | sort -g | awk '{ v[NR] = $1 }
    END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# "<median> <min> <max>" of the rounds' ratios of a contender to another.
round_ratios() { # workload figure contender other
  awk 'NR == FNR { other[$1] = $2; next } ($1 in other) && other[$1] > 0 { print $2 / other[$1] }' \
    "$times/$1.$2.$4" "$times/$1.$2.$3" | sort -g | awk '{ v[NR] = $1 }
    END { printf "%.2f %.2f %.2f\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2, v[1], v[NR] }'
}

verdict() { # ratio target
  if ((quick)); then
    echo "<= $2 (full run only)"
  elif awk -v r="$1" -v t="$2" 'BEGIN { exit !(r <= t) }'; then
    echo "<= $2: met"
  else
    echo "<= $2: MISSED"
  fi
}

files_of() { cut -d' ' -f1 "$work/setup/$(set_of "$1")/shape"; }
payload_of() { cut -d' ' -f3 "$work/setup/$(set_of "$1")/shape"; }
mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }

# Names each step of a step log, "<seconds> <peak KiB> <name>" a line.
name_steps() {
  awk '
    { name = "link" }
    / -c / { name = "compile" }
    / -c .*probe\.cpp/ { name = "probe" }
    / -c .*\.s( |$)/ { name = "assemble" }
    / ld -r -b binary / { name = "ld" }
    / objcopy -I binary / { name = "objcopy" }
    / xxd -i / { name = "xxd" }
    /builtin-tree-gen .*--look / { name = "look" }
    /builtin-tree-gen .*--plan / { name = "walk" }
    /builtin-tree-gen .*--shard / { name = "shard" }
    /builtin-tree-gen .*--output / { name = "object" }
    /cmake_transform_depfile/ { name = "depfile" }
    NF >= 3 { print $1, $2, name }' "$@"
}

# The heaviest step of a contender in a workload's timed builds: "<MiB> (<step>)".
heaviest() { # workload contender
  local files=("$work/steps/$1".*."$2".*)
  name_steps "${files[@]}" | awk '$2 > peak { peak = $2; which = $3 }
    END { if (peak) printf "%.1f MiB (%s)", peak / 1024, which; else printf "-" }'
}

results() {
  echo "Machine: $jobs cores, $cpu; $kernel; load average at the start $load_start, at the end $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "Tools: $cxx_version; $cc_version; ${clang_version:-no clang 19}; $cmake_version_line; Ninja $ninja_version; $make_version"
  echo "Run: $( ((quick)) && echo quick || echo full ), $rounds rounds, $((took / 60)) min $((took % 60)) s"
  echo
  echo "Workloads:"
  echo
  local w
  for w in "${workloads[@]}"; do
    echo "- $w: ${data_title[$(set_of "$w")]} ($(files_of "$w") files, $(mib "$(payload_of "$w")") MiB), $( [ "$(generator_of "$w")" = make ] && echo "Unix Makefiles" || echo Ninja); contenders: $(cat "$times/$w.contenders")"
  done
  echo
  echo "Ours against each figure's baseline: the median of the rounds' ratios, and their range."
  echo
  echo "| workload | figure | baseline | ours, s | baseline, s | ours / baseline | target |"
  echo "| --- | --- | --- | ---: | ---: | ---: | --- |"
  local f b r lo hi
  for w in "${workloads[@]}"; do
    for f in "${figures[@]}"; do
      b=$(baseline "$w" "$f")
      if ! has "$w" "$f" ours || ! has "$w" "$f" "$b"; then continue; fi
      read -r r lo hi < <(round_ratios "$w" "$f" ours "$b")
      echo "| $w | ${figure_title[$f]} | ${label[$b]} | $(median_time "$w" "$f" ours) | $(median_time "$w" "$f" "$b") | $r ($lo-$hi) | $(verdict "$r" 1.0) |"
    done
  done
  echo
  echo "Every contender: the median seconds, and the median of the rounds' ratios to the figure's baseline."
  echo
  local head="| workload | figure |" rule="| --- | --- |" c cells
  for c in "${columns[@]}"; do head+=" ${label[$c]} |"; rule+=" ---: |"; done
  echo "$head"
  echo "$rule"
  for w in "${workloads[@]}"; do
    for f in "${figures[@]}"; do
      b=$(baseline "$w" "$f")
      cells="| $w | ${figure_title[$f]} |"
      for c in "${columns[@]}"; do
        if has "$w" "$f" "$c"; then
          read -r r lo hi < <(round_ratios "$w" "$f" "$c" "$b")
          cells+=" $(median_time "$w" "$f" "$c") ($r) |"
        else
          cells+=" - |"
        fi
      done
      echo "$cells"
    done
  done
  echo
  growth
  echo
  echo "Peak memory of the heaviest step, over every timed build of the workload:"
  echo
  head="| workload | payload |" rule="| --- | ---: |"
  for c in "${columns[@]}"; do [ "$c" = onedge ] || { head+=" ${label[$c]} |"; rule+=" --- |"; }; done
  echo "$head"
  echo "$rule"
  for w in "${workloads[@]}"; do
    cells="| $w | $(mib "$(payload_of "$w")") MiB |"
    for c in "${columns[@]}"; do
      [ "$c" != onedge ] || continue
      if in_workload "$w" "$c"; then cells+=" $(heaviest "$w" "$c") |"; else cells+=" - |"; fi
    done
    echo "$cells"
  done
  echo
  sizes
  echo
  digests
  echo
  literals
  echo
  breakdown
  echo
  stats
}

# The cost at 200,000 files against 50,000: the ratio of the medians.
growth() {
  local pairs=() pair small large f c cells
  for pair in "wide wider" "make-wide make-wider"; do
    read -r small large <<<"$pair"
    [ -s "$times/$small.contenders" ] && [ -s "$times/$large.contenders" ] && pairs+=("$pair")
  done
  ((${#pairs[@]})) || { echo "(No growth rows: wide and wider did not both run.)"; return 0; }
  echo "Growth: the median at wider against the median at wide ($(files_of wider) files against $(files_of wide))."
  echo
  echo "| workloads | figure | ours | one .incbin file | .incbin file a directory | build.ninja of one edge | target (ours) |"
  echo "| --- | --- | ---: | ---: | ---: | ---: | --- |"
  for pair in "${pairs[@]}"; do
    read -r small large <<<"$pair"
    for f in "${figures[@]}"; do
      cells="| $large / $small | ${figure_title[$f]} |"
      local ours_growth=""
      for c in ours floor split onedge; do
        if has "$small" "$f" "$c" && has "$large" "$f" "$c"; then
          r=$(awk -v a="$(median_time "$small" "$f" "$c")" -v b="$(median_time "$large" "$f" "$c")" \
            'BEGIN { printf "%.2f", b / a }')
          [ "$c" != ours ] || ours_growth=$r
          cells+=" $r |"
        else
          cells+=" - |"
        fi
      done
      echo "$cells $(verdict "$ours_growth" 4.4) |"
    done
  done
}

# Bytes a file: the program's size over the trivial program's, stripped, a
# file; and that less the payload's bytes a file; for ours, its object's too.
sizes() {
  local trivial_stripped w c stripped files payload cells
  trivial_stripped=${trivial_size#* }
  echo "Bytes a file: (stripped program - stripped trivial program) / files, and, in brackets, that less the payload a file; for ours' object, (object - payload) / files. The trivial program: the contenders' main() with one byte of data."
  echo
  local head="| workload | ours' object |" rule="| --- | ---: |"
  for c in "${columns[@]}"; do [ "$c" = onedge ] || { head+=" ${label[$c]} |"; rule+=" ---: |"; }; done
  echo "$head"
  echo "$rule"
  for w in "${workloads[@]}"; do
    files=$(files_of "$w")
    payload=$(payload_of "$w")
    cells="| $w | $(awk -v o="$(cat "$times/$w.object.ours")" -v p="$payload" -v n="$files" 'BEGIN { printf "%.1f", (o - p) / n }') |"
    for c in "${columns[@]}"; do
      [ "$c" != onedge ] || continue
      if [ -s "$times/$w.size.$c" ]; then
        read -r _ stripped <"$times/$w.size.$c"
        cells+=" $(awk -v s="$stripped" -v t="$trivial_stripped" -v p="$payload" -v n="$files" \
          'BEGIN { printf "%.1f (%.1f)", (s - t) / n, (s - t - p) / n }') |"
      else
        cells+=" - |"
      fi
    done
    echo "$cells"
  done
}

# Ours with DIGEST SHA256 against ours without, in the same rounds.
digests() {
  local w f r lo hi any=0
  for w in "${workloads[@]}"; do in_workload "$w" ours-sha256 && any=1; done
  ((any)) || return 0
  echo "DIGEST SHA256: ours with it against ours without, in the same rounds (the median of the rounds' ratios, and their range)."
  echo
  echo "| workload | figure | ours, s | ours, SHA-256, s | ratio |"
  echo "| --- | --- | ---: | ---: | ---: |"
  for w in "${workloads[@]}"; do
    in_workload "$w" ours-sha256 || continue
    for f in clean rebuild; do
      read -r r lo hi < <(round_ratios "$w" "$f" ours-sha256 ours)
      echo "| $w | ${figure_title[$f]} | $(median_time "$w" "$f" ours) | $(median_time "$w" "$f" ours-sha256) | $r ($lo-$hi) |"
    done
  done
}

# xxd -i against ours, a clean build per MiB of payload.
literals() {
  local w r lo hi mib_payload any=0
  for w in "${workloads[@]}"; do in_workload "$w" xxd && any=1; done
  ((any)) || return 0
  echo "Array literals (xxd -i, a C file a file, -O2) against ours, clean build per MiB of payload:"
  echo
  echo "| workload | ours, s/MiB | xxd -i, s/MiB | xxd -i / ours |"
  echo "| --- | ---: | ---: | ---: |"
  for w in "${workloads[@]}"; do
    in_workload "$w" xxd || continue
    mib_payload=$(awk -v b="$(payload_of "$w")" 'BEGIN { print b / 1048576 }')
    read -r r lo hi < <(round_ratios "$w" clean xxd ours)
    echo "| $w | $(awk -v s="$(median_time "$w" clean ours)" -v m="$mib_payload" 'BEGIN { printf "%.4f", s / m }') | $(awk -v s="$(median_time "$w" clean xxd)" -v m="$mib_payload" 'BEGIN { printf "%.4f", s / m }') | $r ($lo-$hi) |"
  done
}

# Where ours' time goes: each step kind's seconds summed within a round, the
# median over the rounds; the rest is the build tool's own time, and
# cmake --build's (steps that run side by side may sum to more than the
# wall time).
breakdown() {
  local kinds=(probe look walk shard object compile link depfile) w f k round cells
  echo "Where ours' time goes, s: each kind of step summed within a round, the median over the rounds; the rest is the wall time less the steps' (negative where steps ran side by side)."
  echo
  local head="| workload | figure | wall |" rule="| --- | --- | ---: |"
  for k in "${kinds[@]}"; do head+=" $k |"; rule+=" ---: |"; done
  echo "$head rest |"
  echo "$rule ---: |"
  for w in "${workloads[@]}"; do
    for f in "${figures[@]}"; do
      has "$w" "$f" ours || continue
      cells="| $w | ${figure_title[$f]} | $(median_time "$w" "$f" ours) |"
      for k in "${kinds[@]}" rest; do
        cells+=" $(for ((round = 0; round < rounds; round++)); do
          name_steps "$work/steps/$w.$f.ours.$round" |
            awk -v k="$k" -v wall="$(awk -v r="$round" '$1 == r { print $2 }' "$times/$w.$f.ours")" \
              '{ t[$3] += $1; sum += $1 } END { printf "%.3f\n", k == "rest" ? wall - sum : t[k] }'
        done | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }') |"
      done
      echo "$cells"
    done
  done
}

# A metric of `ninja -d stats`, in ms: its total (the greatest, where a name
# comes twice), or 0.
ninja_metric() { # file metric
  awk -F'\t' -v m="$2" '{ sub(/ +$/, "", $1) } $1 == m && $4 + 0 > t { t = $4 + 0 } END { printf "%.1f", t }' "$1"
}

stats() {
  local w side metric any=0
  for w in "${workloads[@]}"; do [ -s "$work/logs/$w.stats.ours" ] && any=1; done
  ((any)) || return 0
  echo "Where Ninja's time goes with nothing changed, ms (\`ninja -d stats\`, one more build each):"
  echo
  echo "| workload | side | .ninja parse | .ninja_log load | .ninja_deps load | depfile load | node stat |"
  echo "| --- | --- | ---: | ---: | ---: | ---: | ---: |"
  for w in "${workloads[@]}"; do
    for side in ours onedge; do
      [ -s "$work/logs/$w.stats.$side" ] || continue
      printf '| %s | %s' "$w" "${label[$side]}"
      for metric in ".ninja parse" ".ninja_log load" ".ninja_deps load" "depfile load" "node stat"; do
        printf ' | %s' "$(ninja_metric "$work/logs/$w.stats.$side" "$metric")"
      done
      printf ' |\n'
    done
  done
}

# The plots' data: per figure and contender, "<files> <seconds>" over the
# sets of many files under Ninja, and "<MiB> <seconds>" over the one-file
# sets and, apart, the sets of many files.
plots() {
  local dir=$work/plots f c w
  mkdir -p "$dir/data"
  rm -f "$dir"/data/*
  for f in "${figures[@]}"; do
    for c in "${columns[@]}"; do
      for w in deep wide wider big huge; do
        if [[ " ${workloads[*]} " != *" $w "* ]] || ! has "$w" "$f" "$c"; then continue; fi
        case $w in
          big | huge) echo "$(mib "$(payload_of "$w")") $(median_time "$w" "$f" "$c")" >>"$dir/data/one-$f-$c" ;;
          *)
            echo "$(files_of "$w") $(median_time "$w" "$f" "$c")" >>"$dir/data/files-$f-$c"
            echo "$(mib "$(payload_of "$w")") $(median_time "$w" "$f" "$c")" >>"$dir/data/many-$f-$c"
            ;;
        esac
      done
    done
  done
  local kind x_label title series
  local -A colour=([ours]="#9400d3" [ours-sha256]="#009e73" [floor]="#56b4e9" [split]="#e69f00"
                   [onedge]="#c8b400" [ld]="#0072b2" [objcopy]="#e51e10" [embed]="#000000"
                   [xxd]="#8b4513")
  for f in "${figures[@]}"; do
    for kind in files payload; do
      series=""
      for c in "${columns[@]}"; do
        if [ "$kind" = files ]; then
          [ -s "$dir/data/files-$f-$c" ] || continue
          series+="'$dir/data/files-$f-$c' with linespoints lc rgb '${colour[$c]}' pt 7 title '${label[$c]}', "
        else
          [ ! -s "$dir/data/one-$f-$c" ] ||
            series+="'$dir/data/one-$f-$c' with linespoints lc rgb '${colour[$c]}' pt 7 title '${label[$c]}, one file', "
          [ ! -s "$dir/data/many-$f-$c" ] ||
            series+="'$dir/data/many-$f-$c' with points lc rgb '${colour[$c]}' pt 6 ps 1.5 title '${label[$c]}, many files', "
        fi
      done
      [ -n "$series" ] || continue
      x_label="files"
      title="${figure_title[$f]}, against the number of files (Ninja)"
      if [ "$kind" = payload ]; then
        x_label="payload, MiB"
        title="${figure_title[$f]}, against the payload (Ninja)"
      fi
      gnuplot <<EOF
set terminal svg size 900,600 dynamic font 'sans,12'
set output '$dir/$kind-$f.svg'
set title '$title' noenhanced
set logscale xy
set xlabel '$x_label'
set ylabel 'seconds, median of $rounds rounds'
set key outside right top noenhanced
set grid
plot ${series%, }
EOF
    done
  done
  if [ -n "$plots_into" ]; then
    mkdir -p "$plots_into"
    cp "$dir"/*.svg "$plots_into/"
  fi
}

results | tee "$work/results.md"
if command -v gnuplot >/dev/null; then
  plots
else
  echo "results.sh: no gnuplot, no plots" >&2
fi
