#!/usr/bin/env bash
# Builds the API reference of include/resourcepool/ (target `docs`) and
# fails on any Doxygen warning, an undocumented public member included.
# Usage: scripts/docs.sh [preset]   (default: gcc; output build/<preset>/docs/html)
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-gcc}
scripts/install-deps.sh doxygen
cmake --preset "$preset" >/dev/null
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The docs target fails on a warning by itself; the log check also catches
# a Doxygen that only reports.
if ! cmake --build --preset "$preset" --target docs 2>&1 | tee "$log"; then
  echo "docs.sh: the API reference has warnings (above)" >&2
  exit 1
fi
if grep -q 'warning:' "$log"; then
  echo "docs.sh: the API reference has warnings (above)" >&2
  exit 1
fi
echo "API reference: build/$preset/docs/html/index.html"
