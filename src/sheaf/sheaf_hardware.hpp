#pragma once

namespace trelk::sheaf {

struct SheafHardwareInfo {
    bool has_gpu = false;
    bool has_avx512 = false;
    bool has_avx2 = false;
    int num_cores = 0;
};

// No accelerator and no processor feature is probed (every sheaf operation
// runs scalar code on the caller's thread): the three flags are false and
// num_cores is the hardware thread count of the standard library, 0 when
// unknown. std::length_error "hardware concurrency exceeds int range" when
// that count does not fit an int.
SheafHardwareInfo detectSheafHardware();

}  // namespace trelk::sheaf
