#!/usr/bin/env bash
# Compares the interface callers are compiled against with the committed
# baseline (abi/libresourcepool.abi, from the build closest to the target:
# 64-bit Arm, clang++ and libc++, the aarch64-libcxx preset). Any change
# fails with libabigail's report; a deliberate change is a reviewed commit
# of the baseline made with --update.
# Usage: scripts/abi-check.sh [--update]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --aarch64 abigail-tools
baseline=abi/libresourcepool.abi
preset=aarch64-libcxx
library=build/$preset/pool/libresourcepool.so
# The build that scripts/test.sh made is reused; building the library target
# again only brings it up to date.
[ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)" --target resourcepool >/dev/null

# Only what the public headers declare is the interface; the library's
# private types may change freely.
headers=include/resourcepool

dump() {
  abidw --no-corpus-path --no-comp-dir-path --no-show-locs \
    --headers-dir "$headers" --drop-private-types "$library"
}

if [ "${1:-}" = "--update" ]; then
  dump > "$baseline"
  echo "baseline written: $baseline"
  exit 0
fi

status=0
current=$(mktemp)
trap 'rm -f "$current"' EXIT
dump > "$current"
abidiff --no-show-locs "$baseline" "$current" || status=$?
if [ $status -ne 0 ]; then
  echo "The library's interface differs from $baseline (abidiff status $status)."
  echo "If the change is deliberate, run scripts/abi-check.sh --update and commit the baseline."
  exit 1
fi
echo "interface matches $baseline"
