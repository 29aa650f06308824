#!/usr/bin/env bash
# Checks that the C and C++ sources are formatted as .clang-format says,
# with clang-format 14 (Debian 12's; other versions format differently).
# To format a file: clang-format-14 -i FILE
# Usage: scripts/format-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
formatter=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$formatter" ] || ! "$formatter" --version | grep -q "version 14\."; then
  echo "format-check: clang-format 14 is needed (Debian package clang-format-14)" >&2
  exit 1
fi

mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
status=0
for file in "${files[@]}"; do
  if ! "$formatter" "$file" | diff -u --label "$file" --label "$file (clang-format)" "$file" - ; then
    status=1
  fi
done
if [ $status -eq 0 ]; then
  echo "=== format: ${#files[@]} files as .clang-format says"
else
  echo "=== format: the files above differ from .clang-format (fix: $formatter -i FILE)" >&2
fi
exit $status
