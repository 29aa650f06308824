#!/usr/bin/env bash
# Checks that the C and C++ sources are formatted as .clang-format says,
# with clang-format 14 (Debian 12's; other versions format differently).
# Files formatted by hand before the configuration existed, which
# clang-format does not reproduce, are listed in scripts/format-exempt.txt;
# a new file is never added there: format it with
#   clang-format-14 -i FILE
# and to bring a listed file in, format it and remove it from the list.
# Usage: scripts/format-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
formatter=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$formatter" ] || ! "$formatter" --version | grep -q "version 14\."; then
  echo "format-check: clang-format 14 is needed (Debian package clang-format-14)" >&2
  exit 1
fi

exempt=scripts/format-exempt.txt
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' | grep -vxF -f <(grep -v '^#' "$exempt"))
status=0
for file in "${files[@]}"; do
  if ! "$formatter" "$file" | diff -u --label "$file" --label "$file (clang-format)" "$file" - ; then
    status=1
  fi
done
# A listed file that has gone away or now matches is only reported.
while read -r file; do
  [ -f "$file" ] || { echo "format-check: $exempt lists $file, which is not there"; continue; }
  "$formatter" "$file" | cmp -s "$file" - && echo "format-check: $file is formatted; take it off $exempt"
done < <(grep -v '^#' "$exempt")
if [ $status -eq 0 ]; then
  echo "=== format: ${#files[@]} files as .clang-format says ($(grep -vc '^#' "$exempt") exempt)"
else
  echo "=== format: the files above differ from .clang-format (fix: $formatter -i FILE)" >&2
fi
exit $status
