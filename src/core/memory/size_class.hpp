#pragma once

#include <cstdint>

namespace trelk::memory {

// A block size in bytes. The size-class allocator's sixteenth class (524288)
// and 0 (no class) are values of the type without a name.
enum class SizeClass : std::uint64_t {
    TINY16 = 16,
    TINY32 = 32,
    TINY64 = 64,
    TINY128 = 128,
    TINY256 = 256,
    SMALL512 = 512,
    SMALL1024 = 1024,
    SMALL2048 = 2048,
    SMALL4096 = 4096,
    MEDIUM8192 = 8192,
    MEDIUM16384 = 16384,
    MEDIUM32768 = 32768,
    LARGE65536 = 65536,
    LARGE131072 = 131072,
    HUGE262144 = 262144,
};

}  // namespace trelk::memory
