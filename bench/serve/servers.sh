# Sourced by bench/serve's run.sh and memory.sh: builds examples/serve on a
# directory of data, and starts it and nginx over that directory, each on
# the same CPUs, with as many threads as nginx has workers.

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
  echo "bench/serve: no port from $1: $line" >&2
  exit 1
}

# Sets server_cpus and client_cpus: the first `count` of the CPUs this
# process may use (by default half of them), and the rest, as taskset -c
# lists, and server_threads to the first's number.
split_cpus() { # [count]
  local cpus
  mapfile -t cpus < <(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)), sep="\n")')
  local count=${1:-$(((${#cpus[@]} + 1) / 2))}
  ((count < ${#cpus[@]})) || { echo "bench/serve: ${#cpus[@]} CPUs, too few for $count and wrk" >&2; exit 1; }
  server_cpus=$(IFS=,; echo "${cpus[*]:0:count}")
  client_cpus=$(IFS=,; echo "${cpus[*]:count}")
  server_threads=$count
}

# Builds serve_bench on $work/data and the benchmark's own programs in
# $work/build, and starts serve_bench and nginx on $server_cpus; sets
# port[ours], port[nginx], ours_pid and nginx_pid, and adds to pids what to
# stop. Both take up to `descriptors` descriptors.
start_servers() { # descriptors
  local descriptors=$1
  say "building examples/serve on the data"
  logged "$work/configure.log" cmake -S "$here" -B "$work/build" -G Ninja -DBENCH_DATA="$work/data"
  logged "$work/build.log" cmake --build "$work/build" -j "$(nproc)" --target serve_bench hold_connections
  ulimit -n "$descriptors"

  taskset -c "$server_cpus" "$work/build/serve_bench" 0 >"$work/ours.out" 2>&1 &
  ours_pid=$!
  pids+=("$ours_pid")
  port[ours]=$(port_of "$work/ours.out")

  # nginx runs unprivileged: as the user who runs the benchmark, or, run as
  # root, as nobody, who must then read the data and write nginx's
  # directory. Everything it writes goes to the work directory.
  local n=$work/nginx as_unprivileged=()
  mkdir -p "$n"
  if [ "$(id -u)" = 0 ]; then
    chmod 755 "$work"
    chown nobody "$n"
    as_unprivileged=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
  fi
  port[nginx]=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$n/nginx.conf" <<CONF
daemon off;
worker_processes $server_threads;
worker_rlimit_nofile $descriptors;
pid $n/nginx.pid;
error_log $n/error.log;
events { worker_connections $descriptors; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  gzip_static on;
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
  taskset -c "$server_cpus" "${as_unprivileged[@]}" "$nginx" -p "$n" -c "$n/nginx.conf" \
    -e "$n/error.log" >"$n/out.log" 2>&1 &
  nginx_pid=$!
  pids+=("$nginx_pid")
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:${port[nginx]}/" && return 0
    sleep 0.1
  done
  echo "bench/serve: nginx did not start:" >&2
  cat "$n/error.log" >&2
  exit 1
}

# The server's processes: ours, or nginx's master and its workers.
processes_of() { # contender
  if [ "$1" = ours ]; then
    echo "$ours_pid"
  else
    echo "$nginx_pid" $(pgrep -P "$nginx_pid")
  fi
}
