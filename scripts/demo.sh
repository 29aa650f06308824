#!/usr/bin/env bash
# Builds the library with the host engine and runs the demo end to end.
# Usage: scripts/demo.sh [demo arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset demo >/dev/null
cmake --build --preset demo -j "$(nproc)"
exec build/demo/demo/rp_demo "$@"
