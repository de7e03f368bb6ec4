#!/usr/bin/env bash
# Memory of serving (see README.md beside this file): the resident memory
# of examples/serve and of nginx, set up as run.sh sets them up, at rest,
# while 5,000 and then 20,000 connections each hold the first half of a
# request whose head would be 7 KB (hold_connections.cpp), and after those
# closed. RSS and PSS (shared pages split among the processes that map
# them), summed over the server's processes: ours is one, nginx a master
# and its workers. Writes memory.md in the work directory and prints it.
#
#   bench/serve/memory.sh [--keep]
#
# --keep      keep the work directory
# TMPDIR      where the work directory is made (default /tmp)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)

keep=0
while (($#)); do
  case $1 in
    --keep) keep=1 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "memory.sh: unknown argument \"$1\" (try --help)" >&2; exit 2 ;;
  esac
  shift
done
counts=(5000 20000)

# shellcheck disable=SC1091 # bench/common.sh, found from this script's directory
. "$here/../common.sh"
# shellcheck disable=SC1091 # bench/serve/servers.sh, found from this script's directory
. "$here/servers.sh"

"$here/../../dependencies.sh" bench
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx" ] || { echo "memory.sh: no nginx" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/builtin_tree-bench-serve-memory.XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if ((keep)); then
    echo "memory.sh: the work directory is $work" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
mkdir -p "$work/data"
echo "<!doctype html><title>index</title>" >"$work/data/index.html"

# Every connection of the largest count on one worker, where nginx puts
# them so, and some to spare; fewer connections where the hard limit on
# descriptors is lower and cannot be raised.
descriptors=$((counts[-1] + 1024))
if ! (ulimit -n "$descriptors") 2>/dev/null; then
  descriptors=$(ulimit -Hn)
  counts[-1]=$((descriptors - 1024))
  say "descriptors are limited to $descriptors here: holding ${counts[-1]} connections, not 20000"
fi

split_cpus
declare -A port
start_servers "$descriptors"

# "<RSS> <PSS>" of the server's processes, in MiB.
memory_of() { # contender
  local pid
  for pid in $(processes_of "$1"); do cat "/proc/$pid/smaps_rollup"; done |
    awk '$1 == "Rss:" { r += $2 } $1 == "Pss:" { p += $2 } END { printf "%.1f %.1f\n", r / 1024, p / 1024 }'
}

# Opens `count` connections that each hold half a head, from clients of up
# to 5,000 connections each, and sets `during` to the server's memory once
# all are open; then closes them, and sets `after` to its memory 2 s later.
hold() { # contender count
  local clients=() inputs=() left=$2 i=0 share input
  while ((left > 0)); do
    share=$((left < 5000 ? left : 5000))
    rm -f "$work/hold.$i.in"
    mkfifo "$work/hold.$i.in"
    "$work/build/hold_connections" "${port[$1]}" "$share" <"$work/hold.$i.in" >"$work/hold.$i.out" 2>&1 &
    clients+=($!)
    exec {input}>"$work/hold.$i.in"
    inputs+=("$input")
    left=$((left - share)) i=$((i + 1))
  done
  for ((i = 0; i < ${#clients[@]}; ++i)); do
    for _ in $(seq 600); do
      grep -q '^holding ' "$work/hold.$i.out" && break
      kill -0 "${clients[i]}" 2>/dev/null ||
        { echo "memory.sh: hold_connections failed:" >&2; cat "$work/hold.$i.out" >&2; exit 1; }
      sleep 0.1
    done
    grep -q '^holding ' "$work/hold.$i.out" ||
      { echo "memory.sh: the connections did not open in 60 s" >&2; exit 1; }
  done
  during=$(memory_of "$1")
  for input in "${inputs[@]}"; do exec {input}>&-; done
  for i in "${clients[@]}"; do wait "$i"; done
  sleep 2
  after=$(memory_of "$1")
}

say "holding connections: servers on CPUs $server_cpus ($server_threads threads, $server_threads nginx workers)"
{
  echo "| connections | server | RSS MiB at rest | while held | after | PSS MiB at rest | while held | after |"
  echo "| ---: | --- | ---: | ---: | ---: | ---: | ---: | ---: |"
  for count in "${counts[@]}"; do
    for contender in ours nginx; do
      read -r rest_rss rest_pss <<<"$(memory_of "$contender")"
      hold "$contender" "$count"
      read -r during_rss during_pss <<<"$during"
      read -r after_rss after_pss <<<"$after"
      echo "| $count | $contender | $rest_rss | $during_rss | $after_rss | $rest_pss | $during_pss | $after_pss |"
    done
  done
  echo
  echo "$(nproc) CPUs: the servers on $server_threads ($server_threads threads;" \
    "$("$nginx" -v 2>&1 | cut -d' ' -f3) with $server_threads workers of $descriptors connections each);" \
    "each connection holds the first 3,500 bytes of a head."
} >"$work/memory.md"
cat "$work/memory.md"
