#!/usr/bin/env bash
# Checks that every LOAD segment of the 64-bit Arm libraries is aligned to
# at least 16 KB, so that they load on devices with 16 KB pages.
# Usage: scripts/check-page-size.sh [library...]
#   default: libresourcepool.so of the aarch64 and aarch64-libcxx builds
#   (scripts/test.sh aarch64 aarch64-libcxx builds them).
set -euo pipefail
cd "$(dirname "$0")/.."

min_align=16384
libraries=("$@")
[ ${#libraries[@]} -eq 0 ] &&
  libraries=(build/aarch64/pool/libresourcepool.so build/aarch64-libcxx/pool/libresourcepool.so)

status=0
for library in "${libraries[@]}"; do
  if [ ! -f "$library" ]; then
    echo "check-page-size: $library is missing (build its preset first)" >&2
    status=1
    continue
  fi
  headers=$(readelf -lW "$library")
  loads=$(grep -E '^ +LOAD ' <<<"$headers" || true)
  if [ -z "$loads" ]; then
    echo "check-page-size: $library has no LOAD segment" >&2
    status=1
    continue
  fi
  echo "$library:"
  while read -r line; do
    # The alignment is the last column of readelf's wide program headers.
    align=${line##* }
    if (( align < min_align )); then
      echo "  $line   <- aligned below $min_align"
      status=1
    else
      echo "  $line"
    fi
  done <<<"$loads"
done
[ $status -eq 0 ] && echo "every LOAD segment is aligned to at least $min_align bytes"
exit $status
