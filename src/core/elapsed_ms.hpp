#pragma once

#include <chrono>

namespace trelk::core {

// Milliseconds elapsed on the steady clock since `start`: the difference in
// whole nanoseconds divided by 1e6.
inline double millisecondsSince(std::chrono::steady_clock::time_point start) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    return static_cast<double>(elapsed.count()) / 1e6;
}

}  // namespace trelk::core
