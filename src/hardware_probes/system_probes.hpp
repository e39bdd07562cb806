#pragma once

// The Linux sources of the hardware snapshot: CPU topology and NUMA nodes from
// sysfs, the CPU brand from /proc/cpuinfo, memory figures from sysconf. Each
// reader takes its path so that tests can use a directory tree of their own.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "hardware_probes/hardware_snapshot.hpp"

namespace trelk::runtime::detail {

// Unsigned decimal number surrounded by optional white space (space, \t, \n,
// \v, \f, \r): digits only, no sign or prefix, false when empty or above 2^64 - 1.
bool parseDecimal(std::string_view text, std::uint64_t& value);

// CPU numbers of a sysfs cpu list line such as "0-3,8,10-11", ascending and
// without duplicates. Pieces that do not parse, and ranges whose end is below
// their start, are ignored.
std::vector<std::uint64_t> parseCpuList(std::string_view line);

// Bytes of the first "MemTotal:" line of a node meminfo file, which reads
// either "MemTotal: <kB> kB" or, as Linux writes it, "Node <N> MemTotal: <kB> kB".
// 0 when there is no such line, its number cannot be read or is 2^54 or more.
std::uint64_t readNodeMemoryBytes(std::istream& meminfo);

// NUMA nodes of a directory laid out like /sys/devices/system/node: the
// subdirectories node<N>, with their "cpulist" and "meminfo", ascending by N.
ProbeResult<std::vector<NumaNode>> probeNumaNodes(const std::filesystem::path& node_dir);

// Number of distinct (physical_package_id, core_id) pairs under
// <cpu_dir>/cpu<N>/topology; 0 when none can be read.
std::uint64_t countPhysicalCores(const std::filesystem::path& cpu_dir);

// Value of the first "model name" line of a cpuinfo file, trimmed; empty when
// the file or the line is missing.
std::string readCpuBrand(const std::filesystem::path& cpuinfo);

// Physical and free memory in bytes (pages times page size); 0 when a query fails.
std::uint64_t queryTotalMemoryBytes();
std::uint64_t queryAvailableMemoryBytes();

}  // namespace trelk::runtime::detail
