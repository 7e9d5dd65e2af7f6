#!/usr/bin/env bash
# Installs the Debian packages the suite needs, those that are missing: `tools/setup.sh`
# for building the programs, `tools/setup.sh demo` with gnuplot for the demo's pictures,
# `tools/setup.sh tests` for the tests as well. Does nothing for
# packages already there; without apt-get (or without root) it only says what is missing.
set -uo pipefail
need=(cmake g++ make libcli11-dev)
if [ "${1:-}" = demo ]; then
  need+=(gnuplot-nox)
fi
if [ "${1:-}" = tests ]; then
  need+=(libgtest-dev libgmock-dev libbenchmark-dev gdal-bin gnuplot-nox clang libclang-rt-14-dev strace)
fi
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if command -v apt-get >/dev/null && [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || true
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
    echo "setup: could not install all of: ${missing[*]}" >&2
else
  echo "setup: please install these Debian packages: ${missing[*]}" >&2
fi
exit 0
