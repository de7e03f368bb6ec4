#!/usr/bin/env bash
# Installs, with apt-get, the Debian or Ubuntu packages that a part of this
# repository needs and the machine lacks; does nothing when none is missing.
#
#   ./dependencies.sh command   build and run the command
#   ./dependencies.sh tests     build and run every test
#   ./dependencies.sh bench     run the benchmarks
#   ./dependencies.sh ci        everything .ci/run does
#
# Several parts may be named at once. Says what it installs; apt-get's own
# output is shown only when it fails.
set -euo pipefail

command_packages=(cmake make g++)
# The tests build consumer projects with Ninja, g++ and clang, link the other
# targets with their own linkers and run them under emulators; a target whose
# toolchain is missing is skipped with a message. examples/serve is built on
# cpp-httplib, found with pkg-config, and its tests load its page in headless
# Chromium.
tests_packages=("${command_packages[@]}" ninja-build libgtest-dev libgmock-dev libssl-dev
                clang lld llvm clang-tools qemu-user-static g++-aarch64-linux-gnu
                g++-s390x-linux-gnu g++-i686-linux-gnu g++-mingw-w64-x86-64-posix wine64
                ccache sccache pkg-config libcpp-httplib-dev chromium)
bench_packages=(cmake make ninja-build g++ libssl-dev binutils libbenchmark-dev valgrind hyperfine
                time xxd)
# Formatting, static analysis, sanitizers and fuzzing with clang.
ci_packages=("${tests_packages[@]}" "${bench_packages[@]}" clang-format clang-tidy
             cppcheck libclang-rt-dev)

(($#)) || { echo "usage:" >&2; sed -n '5,8p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
wanted=()
for part in "$@"; do
  case $part in
    command) wanted+=("${command_packages[@]}") ;;
    tests) wanted+=("${tests_packages[@]}") ;;
    bench) wanted+=("${bench_packages[@]}") ;;
    ci) wanted+=("${ci_packages[@]}") ;;
    *) echo "dependencies.sh: no part named \"$part\" (command, tests, bench or ci)" >&2; exit 2 ;;
  esac
done

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
  echo "dependencies.sh: not a Debian or Ubuntu system; install these yourself if missing:" \
       "${wanted[*]}" >&2
  exit 0
fi

missing=()
for package in $(printf '%s\n' "${wanted[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
((${#missing[@]})) || exit 0

echo "dependencies.sh: installing ${missing[*]}" >&2
sudo=()
[ "$(id -u)" = 0 ] || sudo=(sudo)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
export DEBIAN_FRONTEND=noninteractive
if ! { "${sudo[@]}" apt-get update -qq &&
       "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "dependencies.sh: apt-get failed" >&2
  exit 1
fi
