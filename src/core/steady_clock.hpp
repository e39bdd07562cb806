#pragma once

#include <chrono>
#include <cstdint>

namespace trelk::core {

// The steady (monotonic) clock's reading in whole nanoseconds since its epoch:
// the time base of event timestamps and time-to-live checks.
inline std::int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Milliseconds elapsed on the steady clock since `start`: the difference in
// whole nanoseconds divided by 1e6.
inline double millisecondsSince(std::chrono::steady_clock::time_point start) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    return static_cast<double>(elapsed.count()) / 1e6;
}

}  // namespace trelk::core
