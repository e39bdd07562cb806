#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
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

// Wall-clock seconds that f() takes (steady clock).
template <typename F>
double seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The fastest of three runs of f(), in milliseconds.
template <typename F>
double bestOf3Ms(F&& f) {
    double best = 1e300;
    for (int r = 0; r < 3; ++r) best = std::min(best, 1e3 * seconds(f));
    return best;
}

// Arguments of the replay drivers: [events] [--no-reference].
struct ReplayArgs {
    std::size_t events;
    bool reference = true;
};

inline ReplayArgs parseReplayArgs(int argc, char** argv, std::size_t default_events) {
    ReplayArgs args{default_events};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-reference") == 0) {
            args.reference = false;
        } else {
            args.events = std::strtoull(argv[i], nullptr, 10);
        }
    }
    return args;
}

}  // namespace trelk::bench
