/*
 * Answers CpuTopology's lookups by indexing its per-CPU maps with a bounds check, and builds a
 * flat layout from the hardware thread count alone. The pinning functions have empty bodies and
 * the current-CPU queries return 0, so a caller that maps workers to CPUs changes nothing by
 * pinning.
 */
#include "core/threading/cpu_topology.hpp"

#include <cstddef>
#include <numeric>

namespace trelk::core {

namespace {

// Entry `id` of `v` when 0 <= id < size, otherwise `fallback`.
int entryOr(const std::vector<int>& v, int id, int fallback) {
    // The negative test runs before the cast, so -1 cannot become a huge index that slips past the
    // size test.
    if (id < 0 || static_cast<std::size_t>(id) >= v.size()) return fallback;
    return v[static_cast<std::size_t>(id)];
}

}  // namespace

int CpuTopology::packageOf(int cpu) const {
    // With one NUMA node every CPU reports package 0; otherwise the NUMA node stands in for the
    // package.
    return numa_nodes > 1 ? entryOr(cpu_to_numa, cpu, 0) : 0;
}

int CpuTopology::numaNodeOf(int cpu) const { return entryOr(cpu_to_numa, cpu, 0); }

// With an empty map coreOf(5) is 5, so sameCoreAs holds only for equal ids.
int CpuTopology::coreOf(int cpu) const { return entryOr(cpu_to_core, cpu, cpu); }

bool CpuTopology::sameCoreAs(int a, int b) const { return coreOf(a) == coreOf(b); }

bool CpuTopology::sameNumaAs(int a, int b) const { return numaNodeOf(a) == numaNodeOf(b); }

CpuTopology detectCpuTopology() {
    const int n = static_cast<int>(std::thread::hardware_concurrency());
    CpuTopology t;
    t.num_packages = 1;
    t.num_cores = n;
    t.num_threads = n;
    t.numa_nodes = 1;
    // With n = 0 the map stays empty; cpu_to_numa is never filled, so numaNodeOf answers 0 for
    // every CPU.
    t.cpu_to_core.resize(static_cast<std::size_t>(n));
    std::iota(t.cpu_to_core.begin(), t.cpu_to_core.end(), 0);
    return t;
}

void pinCurrentThreadToCore(int /*core_id*/) {}
void pinCurrentThreadToPackage(int /*package_id*/) {}
void pinCurrentThreadToNumaNode(int /*numa_node*/) {}
void pinThreadToCore(std::thread& /*thread*/, int /*core_id*/) {}

int getCurrentCpu() { return 0; }
int getCurrentNumaNode() { return 0; }

}  // namespace trelk::core
