# Sourced by the benchmarks' run.sh scripts.

say() { printf '== %s\n' "$*" >&2; }
