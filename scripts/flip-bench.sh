#!/usr/bin/env bash
# Measures the in-place flip (bench/flip_bench) on one pinned core with
# repetitions and writes bench/results/flip_bench.csv (Google Benchmark's
# CSV), bench/results/flip_bench.md (ratio tables) and
# bench/results/flip_bench.png (time per byte against image size). Not run
# in CI: the figures want a quiet machine.
# Usage: scripts/flip-bench.sh [core] [repetitions]
set -euo pipefail
cd "$(dirname "$0")/.."

core=${1:-2}
repetitions=${2:-5}
out=bench/results

cmake --preset gcc >/dev/null
cmake --build --preset gcc -j6 --target flip_bench
mkdir -p "$out"
taskset -c "$core" build/gcc/bench/flip_bench \
  --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/flip_bench.csv" --benchmark_out_format=csv
python3 scripts/flip-bench-report.py "$out/flip_bench.csv" "$out"
gnuplot -e "data='$out/flip_bench.dat'; output='$out/flip_bench.png'" scripts/flip-bench.gp
echo "wrote $out/flip_bench.csv, $out/flip_bench.md, $out/flip_bench.png"
