#!/usr/bin/env bash
# Benchmark of serving (see README.md beside this file): requests per second
# and bytes per second that wrk gets over keep-alive connections on
# 127.0.0.1, for a file of 1 KiB and one of 16 MiB, from examples/serve
# serving them from its tree, from Boost.Beast (its HTTP library) serving
# the same directory from disk, and from nginx serving it from disk. Each
# figure is the ratio, within a round, of ours to the other's; the servers
# run side by side, are measured in turn, in reverse order every other
# round, and the table gives the median of the rounds' ratios and their
# range. Writes results.md in the work directory and prints it.
#
#   bench/serve/run.sh [--quick] [--rounds N] [--keep]
#
# --quick     a small run for CI: 3 rounds of 1 s a measurement
# --rounds N  rounds (default 7; --quick 3)
# --keep      keep the work directory
# TMPDIR      where the work directory is made (default /tmp)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)

quick=0 keep=0 rounds=""
while (($#)); do
  case $1 in
    --quick) quick=1 ;;
    --keep) keep=1 ;;
    --rounds) rounds=${2:?--rounds needs a number}; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown argument \"$1\" (try --help)" >&2; exit 2 ;;
  esac
  shift
done
[[ -z $rounds || $rounds =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: --rounds takes a number" >&2; exit 2; }
if ((quick)); then
  : "${rounds:=3}"
  seconds=1
else
  : "${rounds:=7}"
  seconds=5
fi
jobs=$(nproc 2>/dev/null || echo 2)
# wrk's threads and connections: a few of each, leaving the servers most of
# the machine.
wrk_threads=$(((jobs + 3) / 4))
connections=$((wrk_threads * 8))

# shellcheck disable=SC1091 # bench/common.sh, found from this script's directory
. "$here/../common.sh"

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
mkdir -p "$work/data" "$work/times" "$work/nginx"
# nginx runs unprivileged: as the user who runs the benchmark, or, run as
# root, as nobody, who must then read the data and write nginx's directory.
as_unprivileged=()
if [ "$(id -u)" = 0 ]; then
  chmod 755 "$work"
  chown nobody "$work/nginx"
  as_unprivileged=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
fi


say "making the data: small.bin (1 KiB) and large.bin (16 MiB)"
head -c 1024 /dev/urandom >"$work/data/small.bin"
head -c $((16 * 1024 * 1024)) /dev/urandom >"$work/data/large.bin"

say "building examples/serve on the data, and the server from disk"
logged "$work/configure.log" cmake -S "$here" -B "$work/build" -G Ninja -DBENCH_DATA="$work/data"
logged "$work/build.log" cmake --build "$work/build" -j "$jobs" --target serve_bench disk_serve

# The port that a server started in the background prints first, as
# "listening on http://127.0.0.1:<port>/", within 10 s.
port_of() { # output file
  local line
  for _ in $(seq 100); do
    line=$(head -n 1 "$1" 2>/dev/null || true)
    if [[ $line =~ ^listening\ on\ http://127\.0\.0\.1:([0-9]+)/$ ]]; then
      echo "${BASH_REMATCH[1]}"
      return 0
    fi
    sleep 0.1
  done
  echo "run.sh: no port from $1: $line" >&2
  exit 1
}

declare -A port
"$work/build/serve_bench" 0 >"$work/ours.out" 2>&1 &
pids+=($!)
port[ours]=$(port_of "$work/ours.out")
"$work/build/disk_serve" "$work/data" 0 >"$work/disk.out" 2>&1 &
pids+=($!)
port[disk]=$(port_of "$work/disk.out")

# nginx, unprivileged, on a port of its own, everything it writes in the
# work directory; serving the data from disk as it is set up to serve
# static files (sendfile), with keep-alive connections that last the run.
port[nginx]=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
n=$work/nginx
cat >"$n/nginx.conf" <<CONF
daemon off;
worker_processes auto;
pid $n/nginx.pid;
error_log $n/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000000;
  keepalive_timeout 60s;
  client_body_temp_path $n/client_body;
  proxy_temp_path $n/proxy;
  fastcgi_temp_path $n/fastcgi;
  uwsgi_temp_path $n/uwsgi;
  scgi_temp_path $n/scgi;
  types { application/octet-stream bin; }
  server {
    listen 127.0.0.1:${port[nginx]};
    root $work/data;
  }
}
CONF
"${as_unprivileged[@]}" "$nginx" -p "$n" -c "$n/nginx.conf" -e "$n/error.log" >"$n/out.log" 2>&1 &
pids+=($!)

# Each server serves each file's bytes, exactly.
for contender in ours disk nginx; do
  for file in small large; do
    url=http://127.0.0.1:${port[$contender]}/$file.bin
    for _ in $(seq 100); do
      curl -sf -o "$work/got" "$url" && break
      sleep 0.1
    done
    cmp -s "$work/got" "$work/data/$file.bin" ||
      { echo "run.sh: $contender did not serve $file.bin whole from $url" >&2; cat "$n/error.log" >&2; exit 1; }
  done
done

# wrk prints, at its end, "result <requests> <bytes> <seconds> <errors>".
cat >"$work/report.lua" <<'LUA'
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format("result %d %d %.6f %d\n", summary.requests, summary.bytes,
    summary.duration / 1e6, e.connect + e.read + e.write + e.status + e.timeout))
end
LUA

contenders=(ours disk nginx)
say "measuring: $rounds rounds of ${seconds} s a server and file, wrk with $wrk_threads threads and $connections connections"
for ((round = 1; round <= rounds; ++round)); do
  order=("${contenders[@]}")
  ((round % 2)) || order=(nginx disk ours)
  for file in small large; do
    for contender in "${order[@]}"; do
      out=$(wrk -t "$wrk_threads" -c "$connections" -d "${seconds}s" -s "$work/report.lua" \
        "http://127.0.0.1:${port[$contender]}/$file.bin")
      read -r _ requests bytes duration errors <<<"$(grep '^result ' <<<"$out")"
      ((errors == 0)) || { echo "run.sh: $errors errors from $contender on $file.bin:" >&2; echo "$out" >&2; exit 1; }
      awk -v r="$round" -v n="$requests" -v b="$bytes" -v s="$duration" \
        'BEGIN { printf "%d %.1f %.1f\n", r, n / s, b / s }' >>"$work/times/$file.$contender"
    done
  done
done

# "<median> <min> <max>" of column `col` of ours over the other's, by round.
round_ratios() { # file other col
  awk -v c="$3" 'NR == FNR { other[$1] = $c; next } ($1 in other) && other[$1] > 0 { print $c / other[$1] }' \
    "$work/times/$1.$2" "$work/times/$1.ours" | sort -g | awk '{ v[NR] = $1 }
    END { printf "%.2f (%.2f-%.2f)", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2, v[1], v[NR] }'
}
median() { # file contender col scale
  awk -v c="$3" -v s="$4" '{ print $c / s }' "$work/times/$1.$2" | sort -g | awk '{ v[NR] = $1 }
    END { printf "%.0f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
verdict() { # ratios
  if ((quick)); then echo ">= 1.0 (full run only)"; return; fi
  awk -v r="${1%% *}" 'BEGIN { exit !(r >= 1.0) }' && echo ">= 1.0: met" || echo ">= 1.0: missed"
}

declare -A title=([small]="1 KiB" [large]="16 MiB")
{
  echo "| file | figure | ours | Beast from disk | nginx from disk | ours / Beast from disk | target | ours / nginx |"
  echo "| --- | --- | ---: | ---: | ---: | ---: | --- | ---: |"
  for file in small large; do
    r=$(round_ratios "$file" disk 2)
    echo "| ${title[$file]} | requests/s | $(median "$file" ours 2 1) | $(median "$file" disk 2 1) |" \
      "$(median "$file" nginx 2 1) | $r | $(verdict "$r") | $(round_ratios "$file" nginx 2) |"
    r=$(round_ratios "$file" disk 3)
    echo "| ${title[$file]} | MiB/s | $(median "$file" ours 3 1048576) | $(median "$file" disk 3 1048576) |" \
      "$(median "$file" nginx 3 1048576) | $r | $(verdict "$r") | $(round_ratios "$file" nginx 3) |"
  done
  echo
  echo "$rounds rounds of ${seconds} s a server and file; wrk $(wrk -v 2>&1 | head -n 1 | awk '{ print $2 }')" \
    "with $wrk_threads threads and $connections keep-alive connections; $jobs CPUs" \
    "($(grep -m 1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), $("$nginx" -v 2>&1 | cut -d' ' -f3);" \
    "medians of the servers' figures and of the rounds' ratios, with their range."
} >"$work/results.md"
cat "$work/results.md"
