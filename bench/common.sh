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
