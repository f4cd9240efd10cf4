#!/usr/bin/env bash
# Builds the fuzz harnesses (fuzz/, clang + libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each of them in parallel.
#
#   scripts/fuzz.sh [seconds] [harness...]
#
# seconds defaults to 60, the harnesses to all of them (every fuzz/*.cpp). Each harness starts from its seeds in fuzz/corpus/<name>/ and
# keeps what it finds in build-fuzz/corpus/<name>/; crashes, leaks and
# time-outs land in build-fuzz/artifacts/<name>/ and logs in
# build-fuzz/logs/<name>.log. FUZZ_BUILD_DIR overrides the build folder,
# FUZZ_FLAGS adds libFuzzer flags (e.g. FUZZ_FLAGS="-jobs=2 -workers=2").
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for src in fuzz/*.cpp; do harnesses+=("$(basename "$src" .cpp)"); done
fi
build=${FUZZ_BUILD_DIR:-build-fuzz}

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S fuzz -B "$build" "${generator[@]}" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)"

declare -A max_len=([regexp]=4096 [uri]=4096 [encoding]=8192 [strings]=4096 [io]=16384
  [decode]=16384 [tree]=4096 [parse]=16384 [catalog]=8192 [html]=16384 [chunk]=16384 [push]=16384)
pids=()
for name in "${harnesses[@]}"; do
  mkdir -p "$build/corpus/$name" "$build/artifacts/$name" "$build/logs"
  dict=()
  [ -f "fuzz/dict/$name.dict" ] && dict=(-dict="fuzz/dict/$name.dict")
  # shellcheck disable=SC2086
  "$build/fuzz-$name" "$build/corpus/$name" "fuzz/corpus/$name" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="${max_len[$name]:-4096}" "${dict[@]}" \
    -artifact_prefix="$build/artifacts/$name/" -print_final_stats=1 \
    ${FUZZ_FLAGS:-} >"$build/logs/$name.log" 2>&1 &
  pids+=($!)
  echo "fuzz-$name: pid $! for ${seconds}s, log $build/logs/$name.log"
done

status=0
for i in "${!pids[@]}"; do
  name=${harnesses[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz-$name: no finding"
  else
    status=1
    echo "fuzz-$name: FINDING, see $build/logs/$name.log and $build/artifacts/$name/"
  fi
done
exit $status
