#!/usr/bin/env bash
# Builds the library and runs the whole suite in every configuration:
# g++/libstdc++, clang++/libc++, ASan+UBSan and TSan.
# Usage: scripts/test.sh [preset...]   (default: all four)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(gcc clang-libcxx asan tsan)
jobs=$(nproc)

for preset in "${presets[@]}"; do
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
status=0
for preset in "${presets[@]}"; do
  echo "=== ${preset}: tests"
  ctest --preset "$preset" -j "$jobs" || status=1
done
exit $status
