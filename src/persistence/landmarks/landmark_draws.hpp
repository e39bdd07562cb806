#pragma once

// Random draws of the landmark strategies, written out by hand so that a seed
// gives the same numbers with every standard library (the library's own
// distributions differ between implementations).

#include <cstdint>
#include <random>
#include <vector>

namespace trelk::persistence::landmarks {

// Uniform integer on [lo, hi]. Builds a w-bit candidate (w = bits of the range
// size, 64 for the full range) from one output, or from two outputs for w > 32
// (high half first), and rejects candidates outside the range. lo == hi
// returns lo without advancing the generator.
std::uint64_t drawUniformInteger(std::mt19937& gen, std::uint64_t lo, std::uint64_t hi);

// In-place shuffle: v[i] is swapped with v[i + draw(0, m - 1 - i)] for
// i = 0 .. m - 2; sequences shorter than 2 consume nothing.
void shuffleIndices(std::mt19937& gen, std::vector<std::uint64_t>& v);

// Uniform real in [0, 1]: (x1 + x2 * 2^32) / 2^64 in double precision from two
// consecutive outputs.
double drawUniformReal(std::mt19937& gen);

}  // namespace trelk::persistence::landmarks
