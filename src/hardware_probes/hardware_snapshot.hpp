#pragma once

// One-shot diagnostic inventory of the machine: clock, CPU, memory, NUMA
// layout and GPUs. Every probe reports a status with a message instead of
// throwing, so a snapshot is always complete.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace trelk::runtime {

enum class ProbeStatus : std::int32_t {
    OK = 0,       // the probe read its source
    MISSING = 1,  // the source does not exist on this machine or in this build
    ERROR = 2,    // the source exists but reading it failed
};

template <typename T>
struct ProbeResult {
    ProbeStatus status = ProbeStatus::MISSING;
    T value{};
    std::string message;  // empty on success
};

struct CpuInfo {
    std::uint64_t logical_cores = 0;
    std::uint64_t physical_cores = 0;
    std::string brand;
};

struct NumaNode {
    std::uint64_t id = 0;
    std::vector<std::uint64_t> cpus;  // ascending, without duplicates
    std::uint64_t memory_bytes = 0;
};

struct GpuDevice {
    std::int32_t id = 0;
    std::string name;
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::uint64_t memory_bytes = 0;
};

struct HardwareSnapshot {
    std::int64_t timestamp_ms = 0;  // milliseconds since the Unix epoch
    ProbeResult<CpuInfo> cpu;
    ProbeResult<std::uint64_t> total_memory;
    ProbeResult<std::uint64_t> available_memory;
    ProbeResult<std::vector<NumaNode>> numa;  // ascending by id
    ProbeResult<std::vector<GpuDevice>> gpu;
    std::vector<std::string> errors;  // one text per failed probe, in probe order
};

// "ok", "missing", "error", and "unknown" for any other value.
std::string probe_status_to_string(ProbeStatus status);

// Queries the machine afresh; probe failures are reported, never thrown.
HardwareSnapshot collectHardwareSnapshot();

// 16 lowercase hex digits of a 64-bit FNV-1a hash over the CPU, total memory,
// NUMA node count and GPU list (timestamps, messages, free memory and node
// contents left out).
std::string getHardwareFingerprint(const HardwareSnapshot& snapshot);

// True when the GPU probe succeeded and found at least one device.
bool has_cuda_gpu(const HardwareSnapshot& snapshot);

namespace detail {

// collectHardwareSnapshot reading the CPU topology and NUMA nodes under
// `sysfs_root` (normally "/sys") and the CPU brand from `cpuinfo` (normally
// "/proc/cpuinfo"), so that tests can point it at a directory tree of their own.
HardwareSnapshot collectHardwareSnapshot(const std::filesystem::path& sysfs_root,
                                         const std::filesystem::path& cpuinfo);

}  // namespace detail

}  // namespace trelk::runtime
