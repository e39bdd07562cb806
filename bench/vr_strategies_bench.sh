#!/usr/bin/env bash
# Builds and runs the medium-hybrid and large-witness timings (see the .cpp)
# with the project's release flags.
# Usage: bench/vr_strategies_bench.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
driver="$("$root/bench/build-driver" vr_strategies_bench)"
"$driver"
