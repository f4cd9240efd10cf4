#!/usr/bin/env bash
# Builds the library twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both builds; then runs
# the parser, tree, HTML, validity and serializer test programs and the fuzz
# corpus replays of the plain build under valgrind's memcheck (CTest label
# "memcheck", suppressions in tests/valgrind.supp).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${JOBS:-$(nproc)}
run_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300 -LE memcheck
}
echo "== plain build"
run_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL2_MEMCHECK=ON
echo "== sanitizer build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_build build-asan -DCMAKE_BUILD_TYPE=Debug -DOSTREL2_SANITIZE=ON
echo "== memcheck (valgrind) over the plain build"
ctest --test-dir build -j "$jobs" --output-on-failure -L memcheck
