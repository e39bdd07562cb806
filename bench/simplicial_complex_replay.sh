#!/usr/bin/env bash
# Builds and runs the add/remove replay of SimplicialComplex (see the .cpp).
# Usage: bench/simplicial_complex_replay.sh [events] [--no-reference]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
driver="$("$root/bench/build-driver" simplicial_complex_replay)"
exec "$driver" "$@"
