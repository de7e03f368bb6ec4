# Sourced by the benchmarks' run.sh scripts.

say() { printf '== %s\n' "$*" >&2; }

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

# Sets `pin`, the command that runs a program on one CPU, the last that this
# process may use, where taskset can pin it there (else empty), and
# `pinned`, which says so.
pin_to_last_cpu() {
  pin=() pinned="not pinned (no working taskset)"
  if command -v taskset >/dev/null; then
    local cpu
    cpu=$(taskset -cp $$ 2>/dev/null | sed -n 's/.*: //p' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')
    if [[ $cpu =~ ^[0-9]+$ ]] && taskset -c "$cpu" true 2>/dev/null; then
      pin=(taskset -c "$cpu") pinned="pinned to CPU $cpu (taskset -c $cpu)"
    fi
  fi
}
