#!/usr/bin/env bash
# Builds the API reference of include/resourcepool/ (target `docs`) and
# fails on any Doxygen warning, an undocumented public member included; then
# checks that a build without Doxygen fails the target with what to install.
# Usage: scripts/docs.sh [preset]   (default: gcc; output build/<preset>/docs/html)
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-gcc}
scripts/install-deps.sh --docs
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

# The reference engine's tables in the reference are the README's (whose
# refusal table the engine's tests check): every table row of the README's
# section on the engine must stand in docs/pages/reference_engine.md as it is.
page=docs/pages/reference_engine.md
missing=$(sed -n '/^### The host reference engine/,/^## /p' README.md | grep '^| ' |
  grep -v '^|---' | grep -vxFf "$page" || true)
if [ -n "$missing" ]; then
  printf '%s\n' "$missing" >&2
  echo "docs.sh: these rows of the README's reference engine tables are not in $page" >&2
  exit 1
fi

# Without Doxygen the target must fail and say what to install (not report
# "nothing to be done" and succeed): a build folder that cannot find it.
nodoxygen=build/docs-without-doxygen
cmake -S . -B "$nodoxygen" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Doxygen=ON >/dev/null
if cmake --build "$nodoxygen" --target docs >"$log" 2>&1; then
  echo "docs.sh: without Doxygen the docs target succeeded" >&2
  exit 1
fi
if ! grep -q 'Doxygen is not installed.*apt-get install doxygen' "$log"; then
  cat "$log" >&2
  echo "docs.sh: without Doxygen the docs target does not say what to install" >&2
  exit 1
fi

echo "API reference: build/$preset/docs/html/index.html"
