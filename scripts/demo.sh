#!/usr/bin/env bash
# Builds the library with the host reference engine and runs the demo end
# to end. Arguments go to the demo, and relative paths in them (input file,
# -o DIR) are taken from the directory the script is called from; the
# results land in ./demo-output unless -o says otherwise.
# Usage: scripts/demo.sh [-o DIR] [-v] [--raw10 FILE W H | --nv12 FILE W H]
set -euo pipefail
caller_dir=$PWD
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh
cmake --preset demo >/dev/null
cmake --build --preset demo -j "$(nproc)"
cd "$caller_dir"
exec "$root/build/demo/demo/rp_demo" "$@"
