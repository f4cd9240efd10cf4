#!/usr/bin/env bash
# Builds the library and runs the demo program over the sample document.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL2_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target ostrel2-demo
./build/ostrel2-demo examples/sample.xml build/sample-saved.xml
