/*
 * Fills a HardwareSnapshot by running the CPU, memory, NUMA and GPU probes in turn, each leaving a
 * status and message in its ProbeResult, then gathers the failed ones into the errors list in
 * probe order. getHardwareFingerprint joins the stable fields of a snapshot into one '|'-separated
 * text and hashes it with FNV-1a into 16 hex digits. Two snapshots of an unchanged machine
 * therefore match even when their clock and free memory differ.
 */
#include "hardware_probes/hardware_snapshot.hpp"

#include <chrono>
#include <cstdio>
#include <thread>

#include "hardware_probes/system_probes.hpp"

namespace trelk::runtime {

namespace {

// Start value of the fingerprint's FNV-1a hash: a constant of this project
// (the bytes of "trelk-hw"), deliberately not the usual offset basis.
constexpr std::uint64_t kFingerprintSeed = 0x7472656c6b2d6877ULL;
// The standard 64-bit FNV prime; combined with the project's own seed, the hashes differ from
// plain FNV-1a of the same text.
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = kFingerprintSeed;
    for (const char ch : text) {
        // Widening through unsigned char makes a byte such as 0xE9 xor in 233 rather than a
        // sign-extended value; the multiplication wraps modulo 2^64.
        hash ^= static_cast<unsigned char>(ch);
        hash *= kFnvPrime;
    }
    return hash;
}

ProbeResult<CpuInfo> probeCpu(const std::filesystem::path& cpu_dir, const std::filesystem::path& cpuinfo) {
    ProbeResult<CpuInfo> cpu;
    const unsigned concurrency = std::thread::hardware_concurrency();
    // hardware_concurrency gives 0 when unknown, which is counted as one core.
    cpu.value.logical_cores = concurrency == 0 ? 1 : concurrency;
    const std::uint64_t physical = detail::countPhysicalCores(cpu_dir);
    // When sysfs yields no package/core pairs, the physical count falls back to the logical one,
    // e.g. 8 logical CPUs and no topology files give 8.
    cpu.value.physical_cores = physical > 0 ? physical : cpu.value.logical_cores;
    cpu.value.brand = detail::readCpuBrand(cpuinfo);
    if (cpu.value.brand.empty()) cpu.value.brand = "unknown";
    // Every field has a fallback, so this probe reports OK in every case.
    cpu.status = ProbeStatus::OK;
    return cpu;
}

void setMemory(ProbeResult<std::uint64_t>& result, std::uint64_t bytes) {
    // Zero is what the sysconf-based queries return on failure, so a zero size becomes ERROR with
    // the value reset to 0.
    if (bytes != 0) {
        result.status = ProbeStatus::OK;
        result.value = bytes;
    } else {
        result.status = ProbeStatus::ERROR;
        result.value = 0;
        result.message = "memory probe failed on macOS";
    }
}

}  // namespace

std::string probe_status_to_string(ProbeStatus status) {
    switch (status) {
        case ProbeStatus::OK:
            return "ok";
        case ProbeStatus::MISSING:
            return "missing";
        case ProbeStatus::ERROR:
            return "error";
    }
    // Reached only for a value outside the three enumerators, such as a status cast from the
    // integer 7.
    return "unknown";
}

HardwareSnapshot collectHardwareSnapshot() { return detail::collectHardwareSnapshot("/sys", "/proc/cpuinfo"); }

HardwareSnapshot detail::collectHardwareSnapshot(const std::filesystem::path& sysfs_root,
                                                 const std::filesystem::path& cpuinfo) {
    HardwareSnapshot snapshot;
    // Wall-clock time rather than the steady clock, because the field counts milliseconds since
    // the Unix epoch.
    snapshot.timestamp_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    snapshot.cpu = probeCpu(sysfs_root / "devices/system/cpu", cpuinfo);

    setMemory(snapshot.total_memory, queryTotalMemoryBytes());
    std::uint64_t available = queryAvailableMemoryBytes();
    // Total memory stands in when the free-pages query fails, so available_memory is ERROR only
    // when both queries return 0.
    if (available == 0) available = queryTotalMemoryBytes();
    setMemory(snapshot.available_memory, available);

    snapshot.numa = probeNumaNodes(sysfs_root / "devices/system/node");

    // No GPU is probed in this build; MISSING adds no entry to errors and makes has_cuda_gpu
    // false.
    snapshot.gpu.status = ProbeStatus::MISSING;
    snapshot.gpu.message = "cuda runtime not compiled";

    // A missing NUMA directory or GPU runtime is the normal state of a machine.
    if (snapshot.cpu.status != ProbeStatus::OK) snapshot.errors.push_back("cpu:" + snapshot.cpu.message);
    if (snapshot.total_memory.status != ProbeStatus::OK)
        snapshot.errors.push_back("total_memory:" + snapshot.total_memory.message);
    if (snapshot.available_memory.status != ProbeStatus::OK)
        snapshot.errors.push_back("available_memory:" + snapshot.available_memory.message);
    if (snapshot.numa.status == ProbeStatus::ERROR) snapshot.errors.push_back("numa:" + snapshot.numa.message);
    if (snapshot.gpu.status == ProbeStatus::ERROR) snapshot.errors.push_back("gpu:" + snapshot.gpu.message);
    return snapshot;
}

std::string getHardwareFingerprint(const HardwareSnapshot& snapshot) {
    const CpuInfo& cpu = snapshot.cpu.value;
    // Statuses are hashed alongside the values, so a failed probe holding 0 differs from a real
    // reading of 0; the text starts like "ok|8|4|<brand>|ok|<bytes>|...".
    std::string text = probe_status_to_string(snapshot.cpu.status);
    text += '|' + std::to_string(cpu.logical_cores);
    text += '|' + std::to_string(cpu.physical_cores);
    text += '|' + cpu.brand;
    text += '|' + probe_status_to_string(snapshot.total_memory.status);
    text += '|' + std::to_string(snapshot.total_memory.value);
    text += '|' + probe_status_to_string(snapshot.numa.status);
    text += '|' + std::to_string(snapshot.numa.value.size());
    text += '|' + probe_status_to_string(snapshot.gpu.status);
    text += '|' + std::to_string(snapshot.gpu.value.size());
    for (const GpuDevice& device : snapshot.gpu.value) {
        text += '|' + std::to_string(device.id) + ':' + device.name + ':' + std::to_string(device.major) + '.' +
                std::to_string(device.minor) + ':' + std::to_string(device.memory_bytes);
    }
    char hex[17];
    // %016llx zero-pads to exactly 16 digits, which with the terminator fills hex[17]; a hash of
    // 0xabc prints as 0000000000000abc.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a(text)));
    return hex;
}

bool has_cuda_gpu(const HardwareSnapshot& snapshot) {
    // An OK status with an empty device list still counts as no GPU.
    return snapshot.gpu.status == ProbeStatus::OK && !snapshot.gpu.value.empty();
}

}  // namespace trelk::runtime
