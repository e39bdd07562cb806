// CPU topology record, detection and the platform stubs.

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

#include "core/threading/cpu_topology.hpp"

namespace {

using trelk::core::CpuTopology;

// With empty maps, every lookup falls back: node 0, package 0, and the id itself as the core, even
// for negative ids.
TEST(CpuTopology, DefaultRecord) {
    const CpuTopology t;
    EXPECT_EQ(t.num_packages, 0);
    EXPECT_EQ(t.num_cores, 0);
    EXPECT_EQ(t.num_threads, 0);
    EXPECT_EQ(t.numa_nodes, 1);
    EXPECT_TRUE(t.cpu_to_numa.empty());
    EXPECT_TRUE(t.cpu_to_core.empty());
    for (int id : {-5, -1, 0, 7}) {
        EXPECT_EQ(t.numaNodeOf(id), 0);
        EXPECT_EQ(t.packageOf(id), 0);
        EXPECT_EQ(t.coreOf(id), id);
    }
}

// Detection is expected to report one package and one node, with cores and threads both equal to
// hardware_concurrency and an identity core map.
TEST(CpuTopology, DetectedFromHardwareThreadCount) {
    const int n = static_cast<int>(std::thread::hardware_concurrency());
    const CpuTopology t = trelk::core::detectCpuTopology();
    EXPECT_EQ(t.num_packages, 1);
    EXPECT_EQ(t.num_cores, n);
    EXPECT_EQ(t.num_threads, n);
    EXPECT_EQ(t.numa_nodes, 1);
    EXPECT_TRUE(t.cpu_to_numa.empty());
    std::vector<int> ids(static_cast<std::size_t>(n));
    std::iota(ids.begin(), ids.end(), 0);
    EXPECT_EQ(t.cpu_to_core, ids);

    // Ids past the map and -1 must give the same fallbacks as the default record.
    for (int id = -1; id <= n + 100; ++id) {
        EXPECT_EQ(t.numaNodeOf(id), 0);
        EXPECT_EQ(t.packageOf(id), 0);
        EXPECT_EQ(t.coreOf(id), id);
    }
    // Because a core is either the identity map entry or the id itself, two distinct ids never
    // share a core here, however many CPUs the machine has.
    EXPECT_TRUE(t.sameCoreAs(2, 2));
    EXPECT_FALSE(t.sameCoreAs(2, 3));
    EXPECT_TRUE(t.sameNumaAs(0, n - 1));
}

TEST(CpuTopology, LookupsUseTheMapsOnlyWithinRange) {
    CpuTopology t;
    t.numa_nodes = 2;
    t.cpu_to_numa = {0, 0, 1, 1};
    t.cpu_to_core = {0, 0, 1, 1};
    // CPU 2 has map entry 1 and there are two nodes, so packageOf(2) is 1. Index 4 is one past the
    // end and falls back to package 0 and core 4.
    EXPECT_EQ(t.packageOf(2), 1);
    EXPECT_EQ(t.numaNodeOf(2), 1);
    EXPECT_EQ(t.packageOf(4), 0);
    EXPECT_EQ(t.numaNodeOf(-1), 0);
    EXPECT_EQ(t.coreOf(3), 1);
    EXPECT_EQ(t.coreOf(4), 4);
    EXPECT_EQ(t.coreOf(-2), -2);
    EXPECT_TRUE(t.sameCoreAs(0, 1));
    EXPECT_FALSE(t.sameCoreAs(1, 2));
    EXPECT_TRUE(t.sameNumaAs(2, 3));
    EXPECT_FALSE(t.sameNumaAs(1, 2));
    EXPECT_TRUE(t.sameNumaAs(0, 99));  // 99 falls back to node 0

    // Packages follow the NUMA map only with more than one node.
    t.numa_nodes = 1;
    EXPECT_EQ(t.packageOf(2), 0);
    // numaNodeOf ignores numa_nodes and still reads entry 2 of the map.
    EXPECT_EQ(t.numaNodeOf(2), 1);
}

TEST(CpuTopology, PinningIsANoOpAndCurrentCpuIsZero) {
    // Out-of-range ids such as -1 and 1 << 30 must simply return.
    for (int id : {-1, 0, 3, 1 << 30}) {
        trelk::core::pinCurrentThreadToCore(id);
        trelk::core::pinCurrentThreadToPackage(id);
        trelk::core::pinCurrentThreadToNumaNode(id);
    }
    // Inside another thread, even after pinning to core 1, the calls are expected to report CPU 0
    // and node 0.
    std::thread other([] {
        trelk::core::pinCurrentThreadToCore(1);
        EXPECT_EQ(trelk::core::getCurrentCpu(), 0);
        EXPECT_EQ(trelk::core::getCurrentNumaNode(), 0);
    });
    // pinThreadToCore takes the std::thread handle, so it is called before join, while the thread
    // is still joinable.
    trelk::core::pinThreadToCore(other, 5);
    other.join();
    EXPECT_EQ(trelk::core::getCurrentCpu(), 0);
    EXPECT_EQ(trelk::core::getCurrentNumaNode(), 0);
}

}  // namespace
