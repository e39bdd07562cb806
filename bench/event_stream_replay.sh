#!/usr/bin/env bash
# Builds and runs the event-stream persistence replay (see the .cpp).
# Usage: bench/event_stream_replay.sh [events] [--no-reference]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/bench"
mkdir -p "$out"
g++ -std=c++20 -O3 -ffp-contract=off -Wall -Wextra -I"$root/src" \
    "$root/bench/event_stream_replay.cpp" \
    "$root"/src/core/algebra/simplex.cpp "$root"/src/core/algebra/simplicial_complex.cpp \
    "$root"/src/core/determinism/*.cpp \
    "$root"/src/persistence/{incremental_exact,event_stream,betti_numbers,persistence_options}.cpp \
    -o "$out/event_stream_replay"
exec "$out/event_stream_replay" "$@"
