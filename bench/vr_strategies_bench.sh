#!/usr/bin/env bash
# Builds and runs the medium-hybrid and large-witness timings (see the .cpp)
# with the project's release flags.
# Usage: bench/vr_strategies_bench.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build/bench"
mkdir -p "$out"
mapfile -t sources < <(cd "$root/src" && ls persistence/*.cpp persistence/cohomology/*.cpp \
    persistence/runtime/*.cpp core/determinism/*.cpp core/simd/*.cpp core/algebra/simplex*.cpp \
    core/algebra/simplicial_complex*.cpp | sed "s|^|$root/src/|")
g++ -std=c++20 -O3 -ffp-contract=off -Wall -Wextra -I"$root/src" \
    "$root/bench/vr_strategies_bench.cpp" "${sources[@]}" -o "$out/vr_strategies_bench"
"$out/vr_strategies_bench"
