#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace trelk::bench {

// Peak resident set of this program image in MiB (VmHWM; unlike getrusage's
// maximum it does not include the memory of a parent that forked us before exec).
inline double peakMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0.0;
}

}  // namespace trelk::bench
