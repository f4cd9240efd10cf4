#!/usr/bin/env bash
# Builds and runs the benchmarks (never part of the test run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Peers that benchmarks compare against (benchmark-only, never linked into
# the library).
peers=()
for pkg in pkg-config libpcre2-dev libexpat1-dev libpugixml-dev libxerces-c-dev docbook5-xml; do
  dpkg -s "$pkg" >/dev/null 2>&1 || peers+=("$pkg")
done
if [ ${#peers[@]} -gt 0 ]; then
  sudo_cmd=; [ "$(id -u)" = 0 ] || sudo_cmd=sudo
  $sudo_cmd apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${peers[@]}"
fi
# jing (RELAX NG and Schematron peer, run in a JVM) and the DocBook 5
# schemas of the RELAX NG benchmark; optional, their benchmarks skip
# without them.
optional=()
for pkg in default-jdk-headless jing docbook5-xml docbook-xml; do
  dpkg -s "$pkg" >/dev/null 2>&1 || optional+=("$pkg")
done
if [ ${#optional[@]} -gt 0 ]; then
  sudo_cmd=; [ "$(id -u)" = 0 ] || sudo_cmd=sudo
  $sudo_cmd apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${optional[@]}" || true
fi
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL2_TESTS=OFF -DOSTREL2_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)"
for b in build-bench/bench/bench_*; do [ -x "$b" ] && "$b" "$@"; done
# The Python file bridges against the library's own file back-ends, and the
# SAX event bridge against the standard library's expat, when the module was
# built.
if compgen -G "build-bench/python/ostrel2mod*.so" >/dev/null; then
  PYTHONPATH=build-bench/python /usr/bin/python3 bench/python_io.py
  PYTHONPATH=build-bench/python /usr/bin/python3 bench/python_sax.py
fi
