/*
 * Reports the standard library's hardware thread count as num_cores and leaves every feature flag
 * at its default false.
 */
#include "sheaf/sheaf_hardware.hpp"

#include <limits>
#include <stdexcept>
#include <thread>

namespace trelk::sheaf {

SheafHardwareInfo detectSheafHardware() {
    const unsigned threads = std::thread::hardware_concurrency();
    // The count arrives unsigned, so a value above INT_MAX is refused rather than cast.
    if (threads > static_cast<unsigned>(std::numeric_limits<int>::max()))
        throw std::length_error("hardware concurrency exceeds int range");
    SheafHardwareInfo info;
    info.num_cores = static_cast<int>(threads);
    return info;
}

}  // namespace trelk::sheaf
