#!/usr/bin/env bash
# Builds and runs the feature-cache timings (see the .cpp) with the release
# flags of the project.
# Usage: bench/feature_cache_bench.sh [unknown symbols]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
driver="$("$root/bench/build-driver" feature_cache_bench)"
"$driver" "$@"
