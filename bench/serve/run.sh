#!/usr/bin/env bash
# Benchmark of serving (see README.md beside this file): what wrk gets over
# keep-alive connections on 127.0.0.1 from examples/serve, serving files of
# 1 KiB, 16 KiB and 1 MiB from its tree, and from nginx serving the same
# files from disk, with 1, 4 and 16 wrk threads and 64 and 512 connections:
# requests and MiB a second, the 99th percentile of latency, and the
# servers' CPU time a request. The servers run on the first half of the
# CPUs (or the first N), with a thread (a worker) a CPU, wrk on the rest. In each round
# the two are measured in turn, in reverse order every other round, and
# each figure of ours is divided by nginx's of the same round; the table
# gives the median of the rounds' ratios and their range, and the medians
# of each server's own figures. Writes results.md in the work directory and
# prints it.
#
#   bench/serve/run.sh [--quick] [--rounds N] [--server-cpus N] [--keep]
#
# --quick          a small run for CI: 1 round of 1 s a measurement
# --rounds N       rounds (default 7; --quick 1)
# --server-cpus N  the servers' CPUs (default half), fewer to load them more
# --keep      keep the work directory
# TMPDIR      where the work directory is made (default /tmp)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)

quick=0 keep=0 rounds="" server_count=""
while (($#)); do
  case $1 in
    --quick) quick=1 ;;
    --keep) keep=1 ;;
    --rounds) rounds=${2:?--rounds needs a number}; shift ;;
    --server-cpus) server_count=${2:?--server-cpus needs a number}; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown argument \"$1\" (try --help)" >&2; exit 2 ;;
  esac
  shift
done
[[ -z $rounds || $rounds =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: --rounds takes a number" >&2; exit 2; }
[[ -z $server_count || $server_count =~ ^[1-9][0-9]*$ ]] ||
  { echo "run.sh: --server-cpus takes a number" >&2; exit 2; }
if ((quick)); then
  : "${rounds:=1}"
  seconds=1
else
  : "${rounds:=7}"
  seconds=3
fi
files=(small medium large)
declare -A title=([small]="1 KiB" [medium]="16 KiB" [large]="1 MiB")
declare -A bytes=([small]=1024 [medium]=16384 [large]=1048576)
threads_list=(1 4 16)
connections_list=(64 512)

# shellcheck disable=SC1091 # bench/common.sh, found from this script's directory
. "$here/../common.sh"
# shellcheck disable=SC1091 # bench/serve/servers.sh, found from this script's directory
. "$here/servers.sh"

"$here/../../dependencies.sh" bench
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx" ] || { echo "run.sh: no nginx" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/builtin_tree-bench-serve.XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if ((keep)); then
    echo "run.sh: the work directory is $work" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
mkdir -p "$work/data" "$work/times"

say "making the data: ${files[*]/%/.bin} (random bytes), each with its gzip form for nginx"
for file in "${files[@]}"; do
  head -c "${bytes[$file]}" /dev/urandom >"$work/data/$file.bin"
  gzip -k "$work/data/$file.bin"
done

split_cpus "$server_count"
declare -A port
start_servers 4096

# Each server serves each file's bytes, exactly.
for contender in ours nginx; do
  for file in "${files[@]}"; do
    url=http://127.0.0.1:${port[$contender]}/$file.bin
    curl -sf -o "$work/got" "$url" && cmp -s "$work/got" "$work/data/$file.bin" ||
      { echo "run.sh: $contender did not serve $file.bin whole from $url" >&2; exit 1; }
  done
done

# wrk prints, at its end, "result <requests> <bytes> <seconds> <errors> <p99 us>".
cat >"$work/report.lua" <<'LUA'
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("result %d %d %.6f %d %.1f\n", summary.requests, summary.bytes,
    summary.duration / 1e6, e.connect + e.read + e.write + e.status + e.timeout,
    latency:percentile(99.0)))
end
LUA

# The CPU time the server's processes have had, in clock ticks.
cpu_ticks() { # contender
  local pid total=0
  for pid in $(processes_of "$1"); do
    total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat")))
  done
  echo "$total"
}
ticks_per_second=$(getconf CLK_TCK)

say "measuring: $rounds rounds of $seconds s a server and case; servers on CPUs $server_cpus" \
  "($server_threads threads, $server_threads nginx workers), wrk on CPUs $client_cpus"
for ((round = 1; round <= rounds; ++round)); do
  order=(ours nginx)
  ((round % 2)) || order=(nginx ours)
  for file in "${files[@]}"; do
    for threads in "${threads_list[@]}"; do
      for connections in "${connections_list[@]}"; do
        for contender in "${order[@]}"; do
          before=$(cpu_ticks "$contender")
          # A response slow to come is a latency, not an error: wrk's own
          # timeout is 2 s.
          out=$(taskset -c "$client_cpus" wrk -t "$threads" -c "$connections" -d "${seconds}s" --timeout 30s \
            -s "$work/report.lua" "http://127.0.0.1:${port[$contender]}/$file.bin")
          after=$(cpu_ticks "$contender")
          read -r _ requests got duration errors p99 <<<"$(grep '^result ' <<<"$out")"
          ((errors == 0)) || { echo "run.sh: $errors errors from $contender:" >&2; echo "$out" >&2; exit 1; }
          # round, requests/s, MiB/s, p99 in ms, CPU microseconds a request
          awk -v r="$round" -v n="$requests" -v b="$got" -v s="$duration" -v p="$p99" \
            -v t="$((after - before))" -v hz="$ticks_per_second" \
            'BEGIN { printf "%d %.1f %.1f %.3f %.2f\n", r, n / s, b / s / 1048576, p / 1000, t / hz * 1e6 / n }' \
            >>"$work/times/$file.$threads.$connections.$contender"
        done
      done
    done
  done
done

# "<median> (<min>-<max>)" of column `col` of ours over nginx's, by round.
round_ratios() { # case col
  awk -v c="$2" 'NR == FNR { other[$1] = $c; next } ($1 in other) && other[$1] > 0 { print $c / other[$1] }' \
    "$work/times/$1.nginx" "$work/times/$1.ours" | sort -g | awk '{ v[NR] = $1 }
    END { printf "%.2f (%.2f-%.2f)", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2, v[1], v[NR] }'
}
median() { # case contender col format
  awk -v c="$3" '{ print $c }' "$work/times/$1.$2" | sort -g | awk -v f="$4" '{ v[NR] = $1 }
    END { printf f, NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
verdict() { # ratios at-least|at-most bound
  if ((quick)); then echo "(full run only)"; return; fi
  local r=${1%% *}
  if [ "$2" = at-least ]; then
    awk -v r="$r" -v b="$3" 'BEGIN { exit !(r >= b) }' && echo "met" || echo "missed"
  else
    awk -v r="$r" -v b="$3" 'BEGIN { exit !(r <= b) }' && echo "met" || echo "missed"
  fi
}

{
  echo "| file | wrk threads | connections | requests/s, ours | nginx | ours / nginx | >= 1.2 |" \
    "p99 ms, ours | nginx | ours / nginx | <= 1.0 | MiB/s, ours | nginx | CPU us a request, ours | nginx |"
  echo "| --- | ---: | ---: | ---: | ---: | ---: | --- | ---: | ---: | ---: | --- | ---: | ---: | ---: | ---: |"
  for file in "${files[@]}"; do
    for threads in "${threads_list[@]}"; do
      for connections in "${connections_list[@]}"; do
        k=$file.$threads.$connections
        rps=$(round_ratios "$k" 2)
        p99=$(round_ratios "$k" 4)
        echo "| ${title[$file]} | $threads | $connections | $(median "$k" ours 2 %.0f) |" \
          "$(median "$k" nginx 2 %.0f) | $rps | $(verdict "$rps" at-least 1.2) |" \
          "$(median "$k" ours 4 %.2f) | $(median "$k" nginx 4 %.2f) | $p99 | $(verdict "$p99" at-most 1.0) |" \
          "$(median "$k" ours 3 %.0f) | $(median "$k" nginx 3 %.0f) |" \
          "$(median "$k" ours 5 %.1f) | $(median "$k" nginx 5 %.1f) |"
      done
    done
  done
  echo
  echo "$rounds rounds of $seconds s a server and case; wrk $(wrk -v 2>&1 | head -n 1 | awk '{ print $2 }');" \
    "$(nproc) CPUs ($(grep -m 1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')):" \
    "the servers on $server_threads ($server_threads threads; $("$nginx" -v 2>&1 | cut -d' ' -f3)" \
    "with $server_threads workers), wrk on the others; medians of the servers' figures and of the" \
    "rounds' ratios, with their range."
} >"$work/results.md"
cat "$work/results.md"
