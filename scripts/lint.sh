#!/usr/bin/env bash
# Static analysis of the library's own sources (pool/, clients/, holder/,
# platform/host/; not tests, benchmarks or third-party code): clang-tidy with
# the checks of .clang-tidy and cppcheck with the suppressions of
# .cppcheck-suppressions, both through the compile database of the
# clang-libcxx preset (the target's standard library, lock annotations on).
# Fails on any finding.
# Usage: scripts/lint.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

preset=clang-libcxx
db=build/$preset
# Configuring is enough: the database and the generated headers are written
# then, and nothing is compiled.
cmake --preset "$preset" >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The database entries of our own sources, for both tools (python3 comes
# with clang-tidy).
mapfile -t sources < <(python3 - "$db/compile_commands.json" "$out/compile_commands.json" "$(pwd)" <<'PY'
import json, re, sys
source, target, root = sys.argv[1:]
ours = re.compile(re.escape(root) + r"/(pool|clients|holder|platform/host)/")
entries = [e for e in json.load(open(source)) if ours.match(e["file"])]
json.dump(entries, open(target, "w"), indent=1)
for e in sorted({e["file"] for e in entries}):
    print(e)
PY
)
if [ ${#sources[@]} -eq 0 ]; then
  echo "lint: no sources found in $db/compile_commands.json" >&2
  exit 1
fi
jobs=$(nproc)
status=0

echo "=== clang-tidy: ${#sources[@]} files"
printf '%s\n' "${sources[@]}" |
  xargs -P "$jobs" -n 1 clang-tidy -p "$db" --quiet --warnings-as-errors='*' \
    >"$out/tidy.txt" 2>"$out/tidy.err" || status=1
# Only findings are shown: clang-tidy also reports how many warnings it
# counted in system headers, which says nothing.
grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$out/tidy.err" |
  grep -vE '^(Suppressed|Use -header-filter|Use -system-headers)' >&2 || true
cat "$out/tidy.txt"
grep -qE '(warning|error):' "$out/tidy.txt" && status=1

echo "=== cppcheck"
cppcheck --project="$out/compile_commands.json" \
  --enable=warning,style,performance,portability --std=c++17 --language=c++ \
  --inline-suppr --suppressions-list=.cppcheck-suppressions \
  --error-exitcode=1 --quiet -j "$jobs" \
  --template='{file}:{line}:{column}: {severity}: {message} [{id}]' || status=1

if [ $status -eq 0 ]; then
  echo "=== lint: no findings"
else
  echo "=== lint: findings above" >&2
fi
exit $status
