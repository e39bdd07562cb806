#!/usr/bin/env bash
# Builds and runs the add/remove replay of SimplicialComplex (see the .cpp).
# Usage: bench/simplicial_complex_replay.sh [events] [--no-reference]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/bench"
mkdir -p "$out"
g++ -std=c++20 -O3 -ffp-contract=off -Wall -Wextra -I"$root/src" -I"$root/tests/cpp/core" \
    "$root/bench/simplicial_complex_replay.cpp" \
    "$root"/src/core/algebra/simplex.cpp "$root"/src/core/algebra/simplicial_complex.cpp \
    "$root"/src/core/determinism/*.cpp \
    -o "$out/simplicial_complex_replay"
exec "$out/simplicial_complex_replay" "$@"
