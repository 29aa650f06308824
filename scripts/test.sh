#!/usr/bin/env bash
# Builds the library and runs the whole suite in every configuration:
# g++/libstdc++, clang++/libc++, ASan+UBSan, TSan and the two 64-bit Arm
# cross builds (g++/libstdc++ and clang++/libc++), whose tests run under
# qemu-aarch64.
# Usage: scripts/test.sh [preset...]   (default: all six)
# Each configuration is built once; ctest then runs its test processes in
# parallel (RP_TEST_JOBS, default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(gcc clang-libcxx asan tsan aarch64 aarch64-libcxx)
jobs=$(nproc)
test_jobs=${RP_TEST_JOBS:-$jobs}

deps=()
for preset in "${presets[@]}"; do
  [[ "$preset" = aarch64* ]] && deps=(--aarch64)
done
scripts/install-deps.sh "${deps[@]}"

for preset in "${presets[@]}"; do
  echo "=== ${preset}: configure and build"
  start=$SECONDS
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== ${preset}: built in $((SECONDS - start)) s"
done
status=0
for preset in "${presets[@]}"; do
  echo "=== ${preset}: tests"
  start=$SECONDS
  ctest --preset "$preset" -j "$test_jobs" || status=1
  echo "=== ${preset}: tested in $((SECONDS - start)) s"
done
exit $status
