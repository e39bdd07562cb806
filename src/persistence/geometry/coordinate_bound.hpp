#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace trelk::persistence {

// Most points a Vietoris-Rips computation takes: vertex numbers are signed
// 32-bit integers.
inline constexpr std::uint64_t kMaxVrPoints = (std::uint64_t{1} << 31) - 1;

// Largest coordinate magnitude a Vietoris-Rips computation takes for points of
// `dimension` coordinates (at least 1): sqrt(DBL_MAX / dimension) / 4, which
// keeps every sum of squared coordinate differences below DBL_MAX / 4.
double vrCoordinateBound(std::size_t dimension) noexcept;

// The refusal of a coordinate beyond vrCoordinateBound(dimension), naming the
// bound: "point coordinates must not exceed sqrt(DBL_MAX / 3) / 4 =
// 1.9352503793987892e+153 in magnitude" (the shortest text that reads back as
// the bound).
std::string vrCoordinateBoundMessage(std::size_t dimension);

}  // namespace trelk::persistence
