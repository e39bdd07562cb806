#pragma once

// The processor layout as a small record, and thread-pinning entry points.
//
// On this platform the layout comes from the hardware thread count alone (one
// package, one NUMA node, every logical CPU its own core). The pin functions
// do nothing and the current-CPU queries answer 0: binding threads to CPUs
// would change timings and scheduling that callers observe, and callers keep
// the same interface whatever the platform does.

#include <thread>
#include <vector>

namespace trelk::core {

struct CpuTopology {
    int num_packages = 0;           // processor packages (sockets)
    int num_cores = 0;              // physical cores
    int num_threads = 0;            // logical CPUs
    int numa_nodes = 1;             // NUMA nodes
    std::vector<int> cpu_to_numa;   // NUMA node per logical CPU id
    std::vector<int> cpu_to_core;   // physical core per logical CPU id

    // An id is looked up only when 0 <= id < size of the vector; any other id
    // (negative ones included) takes the fallback.

    // cpu_to_numa entry when numa_nodes > 1 and the id is within it, else 0.
    int packageOf(int cpu) const;
    // cpu_to_numa entry when the id is within it, else 0.
    int numaNodeOf(int cpu) const;
    // cpu_to_core entry when the id is within it, else the id itself.
    int coreOf(int cpu) const;
    bool sameCoreAs(int a, int b) const;
    bool sameNumaAs(int a, int b) const;
};

// packages 1, cores = threads = hardware concurrency (0 when unknown), one
// NUMA node, no NUMA map, cpu_to_core = 0, 1, ..., n - 1.
CpuTopology detectCpuTopology();

// No-ops on this platform; any id is accepted.
void pinCurrentThreadToCore(int core_id);
void pinCurrentThreadToPackage(int package_id);
void pinCurrentThreadToNumaNode(int numa_node);
void pinThreadToCore(std::thread& thread, int core_id);

// 0 on this platform, on every thread.
int getCurrentCpu();
int getCurrentNumaNode();

}  // namespace trelk::core
