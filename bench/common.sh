# Sourced by the benchmarks' run.sh scripts.

say() { printf '== %s\n' "$*" >&2; }

# Installs the named Debian packages, if any are named.
install_packages() {
  (($#)) || return 0
  say "installing $*"
  local sudo=()
  [ "$(id -u)" = 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}
