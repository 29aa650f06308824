#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for a bounded time on a
# scratch copy of its committed seed corpus (the committed corpus never
# grows here). Fails when a target finds a crash, a leak, a timeout or a
# sanitizer report; the reproducer is kept under build/fuzz/artifacts/.
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target...]
#   Reproduce a finding: build/fuzz/fuzz/<target> <reproducer file>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
scripts/install-deps.sh

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do
    targets+=("$(basename "$dir")")
  done
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

status=0
summary=()
for target in "${targets[@]}"; do
  binary=build/fuzz/fuzz/$target
  if [ ! -x "$binary" ] || [ ! -d "fuzz/corpus/$target" ]; then
    echo "=== $target: no such fuzz target or no corpus in fuzz/corpus/$target" >&2
    status=1
    continue
  fi
  corpus=$scratch/$target
  artifacts=build/fuzz/artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  cp -r "fuzz/corpus/$target/." "$corpus/"
  echo "=== $target: ${seconds} s on $(ls "$corpus" | wc -l) seed inputs"
  log=$scratch/$target.log
  # The frame holder target's input is a session of steps whose state
  # builds up: without a length ramp it mutates up to -max_len at once
  # (libFuzzer otherwise lifts the limit only once new paths stop coming).
  extra=()
  [ "$target" = fuzz_frame_holder ] && extra=(-len_control=0)
  if "$binary" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
      -max_len=4096 "${extra[@]}" -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1; then
    line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)
    summary+=("$target: ${line:-finished}")
  else
    status=1
    tail -n 60 "$log"
    summary+=("$target: FAILED, reproducer in $artifacts/")
  fi
done

echo "=== fuzzing summary"
printf '%s\n' "${summary[@]}"
exit $status
