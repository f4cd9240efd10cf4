#!/usr/bin/env bash
# Builds and runs the benchmarks (never part of the test run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL2_TESTS=OFF -DOSTREL2_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)"
for b in build-bench/bench/bench_*; do [ -x "$b" ] && "$b" "$@"; done
