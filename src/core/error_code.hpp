#pragma once

#include <cstdint>

namespace trelk::optimization {

// Error numbers carried in Result::code, grouped by area in steps of 0x100.
enum class ErrorCode : std::uint32_t {
    SUCCESS = 0,
    IO_TIMEOUT = 0x100,
    IO_READ_ERROR = 0x101,
    IO_WRITE_ERROR = 0x102,
    GPU_OOM = 0x200,
    GPU_TIMEOUT = 0x201,
    GPU_KERNEL_ERROR = 0x202,
    NUM_NAN = 0x300,
    NUM_INF = 0x301,
    NUM_CONVERGENCE_FAILURE = 0x302,
    DET_MISMATCH = 0x400,
    DET_SEED_MISMATCH = 0x401,
    DET_THREAD_ORDER_MISMATCH = 0x402,
    CPU_OVERLOAD = 0x500,
    CPU_QUEUE_SATURATION = 0x501,
    CPU_AFFINITY_ERROR = 0x502,
    PH_ABORT = 0x600,
    PH_TIME_BUDGET_EXCEEDED = 0x601,
    PH_WINDOW_TOO_LARGE = 0x602,
};

// Invalid options, points or events of the persistence front ends. Results carry
// this number, but it is deliberately not an enumerator of ErrorCode (it has no
// Python member).
inline constexpr std::int32_t PH_INVALID_INPUT = 0x604;

}  // namespace trelk::optimization
