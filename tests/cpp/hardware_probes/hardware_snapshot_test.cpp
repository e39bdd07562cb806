/*
 * Tests the hardware snapshot code. It covers the probe status texts and default values, and a
 * live collection checked against sysconf and sysfs. It also covers the detail parsers for
 * decimals, CPU lists and node meminfo, and probes run against fake sysfs trees that TempTree
 * builds in a scratch directory. detail::collectHardwareSnapshot takes a sys root and a cpuinfo
 * path, so the same collection code runs on both the real machine and these fixtures. The
 * fingerprint tests rebuild the expected hash with fnvHex over a '|'-separated canonical text and
 * check which snapshot fields change it.
 */
#include "hardware_probes/hardware_snapshot.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>
#include <sstream>
#include <string>
#include <thread>

#include "hardware_probes/system_probes.hpp"

namespace {

namespace fs = std::filesystem;
using namespace trelk::runtime;
using Cpus = std::vector<std::uint64_t>;

// A scratch directory removed at the end of the test.
class TempTree {
public:
    // mkdtemp replaces the six X characters in place and creates the directory, so the pattern
    // must be a writable array rather than a string literal.
    TempTree() {
        char pattern[] = "/tmp/trelk_hw_XXXXXX";
        root_ = ::mkdtemp(pattern);
    }
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    ~TempTree() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& root() const { return root_; }

    // Writes `text` to root/relative, creating the directories on the way.
    void write(const fs::path& relative, const std::string& text) const {
        // Creating the parent first lets a nested path such as node0/cpulist be written in one
        // call.
        fs::create_directories((root_ / relative).parent_path());
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before any probe reads it.
        std::ofstream(root_ / relative) << text;
    }
    void mkdir(const fs::path& relative) const { fs::create_directories(root_ / relative); }

private:
    fs::path root_;
};

// FNV-1a 64 with the fingerprint's start value (the bytes of "trelk-hw").
std::string fnvHex(const std::string& text) {
    // Each byte is XORed in before the multiply by the 64-bit FNV prime; this order is what makes
    // it FNV-1a rather than FNV-1.
    std::uint64_t h = 0x7472656c6b2d6877ULL;
    for (const unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    char buf[17];
    // %016llx zero-pads to exactly 16 lowercase hex digits, and buf holds those plus the
    // terminator.
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// CPU and total memory are OK, while NUMA and GPU keep their default MISSING status with no nodes
// or devices; the fingerprint tests start from this state.
HardwareSnapshot exampleSnapshot() {
    HardwareSnapshot s;
    s.cpu.status = ProbeStatus::OK;
    s.cpu.value = CpuInfo{8, 8, "B"};
    s.total_memory.status = ProbeStatus::OK;
    s.total_memory.value = 17179869184ULL;
    return s;
}

// Any value outside the three enumerators, here 3 and -1 forced in by casts, must give "unknown".
TEST(ProbeStatus, Texts) {
    EXPECT_EQ(probe_status_to_string(ProbeStatus::OK), "ok");
    EXPECT_EQ(probe_status_to_string(ProbeStatus::MISSING), "missing");
    EXPECT_EQ(probe_status_to_string(ProbeStatus::ERROR), "error");
    EXPECT_EQ(probe_status_to_string(static_cast<ProbeStatus>(3)), "unknown");
    EXPECT_EQ(probe_status_to_string(static_cast<ProbeStatus>(-1)), "unknown");
}

// Every probe starts MISSING, with zero counts, empty texts and no errors.
TEST(HardwareSnapshot, DefaultState) {
    const HardwareSnapshot s;
    EXPECT_EQ(s.timestamp_ms, 0);
    for (const ProbeStatus st : {s.cpu.status, s.total_memory.status, s.available_memory.status, s.numa.status,
                                 s.gpu.status})
        EXPECT_EQ(st, ProbeStatus::MISSING);
    EXPECT_EQ(s.cpu.value.logical_cores, 0u);
    EXPECT_TRUE(s.cpu.value.brand.empty() && s.cpu.message.empty());
    EXPECT_EQ(s.total_memory.value, 0u);
    EXPECT_TRUE(s.numa.value.empty() && s.gpu.value.empty() && s.errors.empty());
}

TEST(HardwareSnapshot, LiveMachine) {
    using namespace std::chrono;
    // The snapshot's timestamp must fall between these two wall-clock reads, in milliseconds since
    // the epoch.
    const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const HardwareSnapshot s = collectHardwareSnapshot();
    const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_GE(s.timestamp_ms, before);
    EXPECT_LE(s.timestamp_ms, after);

    EXPECT_EQ(s.cpu.status, ProbeStatus::OK);
    // hardware_concurrency may return 0, so the expected logical count is clamped to at least 1.
    EXPECT_EQ(s.cpu.value.logical_cores, std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_GE(s.cpu.value.physical_cores, 1u);
    EXPECT_LE(s.cpu.value.physical_cores, s.cpu.value.logical_cores);
    EXPECT_FALSE(s.cpu.value.brand.empty());

    EXPECT_EQ(s.total_memory.status, ProbeStatus::OK);
    // Total memory must equal physical pages times page size exactly.
    EXPECT_EQ(s.total_memory.value,
              static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(::getpagesize()));
    EXPECT_EQ(s.available_memory.status, ProbeStatus::OK);
    EXPECT_GT(s.available_memory.value, 0u);
    EXPECT_LE(s.available_memory.value, s.total_memory.value);

    // In a build without CUDA the GPU probe is MISSING with this message, and has_cuda_gpu is
    // false.
    EXPECT_EQ(s.gpu.status, ProbeStatus::MISSING);
    EXPECT_EQ(s.gpu.message, "cuda runtime not compiled");
    EXPECT_FALSE(has_cuda_gpu(s));
    EXPECT_TRUE(s.errors.empty());

    // The NUMA check runs only where sysfs exposes node0; on other machines it is skipped.
    if (fs::is_directory("/sys/devices/system/node/node0")) {
        // Every online CPU belongs to exactly one node, and every node reports
        // its memory (Linux writes the "Node N MemTotal:" form).
        ASSERT_EQ(s.numa.status, ProbeStatus::OK);
        Cpus cpus;
        for (const NumaNode& node : s.numa.value) {
            cpus.insert(cpus.end(), node.cpus.begin(), node.cpus.end());
            EXPECT_GT(node.memory_bytes, 0u) << "node " << node.id;
        }
        std::sort(cpus.begin(), cpus.end());
        std::ifstream online("/sys/devices/system/cpu/online");
        std::string line;
        std::getline(online, line);
        // Duplicates survive the sort, so a CPU listed by two nodes, or by none, makes this
        // comparison with the parsed online list fail.
        EXPECT_EQ(cpus, detail::parseCpuList(line));
    }
}

// parseDecimal allows surrounding whitespace, including \v, \f, \r and \n, but rejects a sign, a
// hex prefix, an inner blank, empty or blank text, and 18446744073709551616, which is one past the
// largest 64-bit value.
TEST(SystemProbes, DecimalAndCpuListParsing) {
    std::uint64_t v = 0;
    for (const auto& [text, ok, value] : std::vector<std::tuple<std::string, bool, std::uint64_t>>{
             {"0", true, 0}, {" \t7\r\n", true, 7}, {"\v\f12 ", true, 12},
             {"18446744073709551615", true, 18446744073709551615ULL}, {"18446744073709551616", false, 0},
             {"", false, 0}, {"  ", false, 0}, {"+1", false, 0}, {"-1", false, 0}, {"0x1", false, 0},
             {"1 2", false, 0}}) {
        // v is compared only on success, so its value after a failed parse is left open.
        EXPECT_EQ(detail::parseDecimal(text, v), ok) << '"' << text << '"';
        if (ok) {
            EXPECT_EQ(v, value) << text;
        }
    }
    // Worked cases: ranges expand, a reversed range such as 3-1 yields nothing, duplicates merge
    // and the result is sorted, blanks around numbers and dashes are allowed, malformed items are
    // skipped while the good ones stay ("1,x,2-y,-3,5-,7" gives 1 and 7), and a range ending at
    // the 64-bit maximum stops without wrapping.
    for (const auto& [line, cpus] : std::vector<std::pair<std::string, Cpus>>{
             {"0-3,8,10-11", {0, 1, 2, 3, 8, 10, 11}},
             {"3-1", {}},
             {"2,2,1", {1, 2}},
             {" 4 - 6 , 9", {4, 5, 6, 9}},
             {"", {}},
             {"1,x,2-y,-3,5-,7", {1, 7}},
             {"1-2-3,4", {4}},
             {"18446744073709551614-18446744073709551615", {18446744073709551614ULL, 18446744073709551615ULL}}}) {
        EXPECT_EQ(detail::parseCpuList(line), cpus) << '"' << line << '"';
    }
}

TEST(SystemProbes, NodeMeminfo) {
    // The first MemTotal line decides: an optional "Node N " prefix is allowed and kB is
    // multiplied by 1024. A malformed first MemTotal gives 0 even if a later line is valid.
    // 18014398509481983 kB times 1024 still fits in 64 bits, but one more kB would overflow, so
    // that case gives 0.
    for (const auto& [text, bytes] : std::vector<std::pair<std::string, std::uint64_t>>{
             {"MemTotal:       16 kB\n", 16384},
             {"Node 2 MemTotal:       24 kB\nNode 2 MemFree: 1 kB\n", 24576},
             {"MemFree: 5 kB\nMemTotal: 2 kB\nMemTotal: 9 kB\n", 2048},
             {" MemTotal: 2 kB\n", 0},
             {"Node x MemTotal: 2 kB\n", 0},
             {"NodeMemTotal: 2 kB\n", 0},
             {"MemTotal: kB\nMemTotal: 3 kB\n", 0},
             {"MemTotal: 18014398509481983 kB\n", 18014398509481983ULL * 1024},
             {"MemTotal: 18014398509481984 kB\n", 0},
             {"MemTotal: 99999999999999999999 kB\n", 0},
             {"", 0}}) {
        std::istringstream in(text);
        EXPECT_EQ(detail::readNodeMemoryBytes(in), bytes) << text;
    }
}

// Only directories named "node" followed by digits count, so node, nodeX, node-1, possible and the
// regular file node3 are ignored. Nodes are ordered by numeric id, which puts node10 after node2.
// A missing meminfo gives 0 bytes, and a reversed cpulist gives no CPUs.
TEST(SystemProbes, NumaDirectoryTree) {
    TempTree t;
    t.write("node0/cpulist", "0-3,8,10-11\n");
    t.write("node0/meminfo", "MemTotal:       16 kB\n");
    t.write("node10/cpulist", "2,2,1\n");
    t.write("node10/meminfo", "Node 10 MemTotal:  4 kB\nNode 10 MemFree: 1 kB\n");
    t.write("node2/cpulist", "3-1\n");  // no meminfo: 0 bytes
    t.mkdir("node");
    t.mkdir("nodeX");
    t.mkdir("node-1");
    t.mkdir("possible");
    t.write("node3", "a regular file\n");
    t.write("online", "0,2,10\n");

    const auto numa = detail::probeNumaNodes(t.root());
    ASSERT_EQ(numa.status, ProbeStatus::OK);
    EXPECT_TRUE(numa.message.empty());
    ASSERT_EQ(numa.value.size(), 3u);
    EXPECT_EQ(numa.value[0].id, 0u);
    EXPECT_EQ(numa.value[0].cpus, (Cpus{0, 1, 2, 3, 8, 10, 11}));
    EXPECT_EQ(numa.value[0].memory_bytes, 16384u);
    EXPECT_EQ(numa.value[1].id, 2u);
    EXPECT_TRUE(numa.value[1].cpus.empty());
    EXPECT_EQ(numa.value[1].memory_bytes, 0u);
    EXPECT_EQ(numa.value[2].id, 10u);
    EXPECT_EQ(numa.value[2].cpus, (Cpus{1, 2}));
    EXPECT_EQ(numa.value[2].memory_bytes, 4096u);
}

// An absent path and a directory without node entries are both MISSING, each with its own message.
// A path that is a regular file is an ERROR with no nodes.
TEST(SystemProbes, NumaFailures) {
    TempTree t;
    auto missing = detail::probeNumaNodes(t.root() / "absent");
    EXPECT_EQ(missing.status, ProbeStatus::MISSING);
    EXPECT_EQ(missing.message, "numa node sysfs missing");

    t.mkdir("empty/nodeY");
    auto none = detail::probeNumaNodes(t.root() / "empty");
    EXPECT_EQ(none.status, ProbeStatus::MISSING);
    EXPECT_EQ(none.message, "no NUMA node entries detected");

    t.write("file", "not a directory\n");
    auto error = detail::probeNumaNodes(t.root() / "file");
    EXPECT_EQ(error.status, ProbeStatus::ERROR);
    EXPECT_EQ(error.message, "numa node sysfs iteration failed");
    EXPECT_TRUE(error.value.empty());
}

// Physical cores are the distinct (package, core) pairs: (0,0), (0,1) and (1,0) make 3 for four
// CPUs. cpu4, which has no topology files, and the cpufreq directory must not be counted.
TEST(SystemProbes, SnapshotFromDirectoryTree) {
    TempTree t;
    // cpu0/cpu1 are hyper-thread siblings; cpu3 sits on a second package.
    const std::vector<std::tuple<std::string, std::string, std::string>> topology = {
        {"cpu0", "0", "0"}, {"cpu1", "0", "0"}, {"cpu2", "0", "1"}, {"cpu3", "1", "0"}};
    for (const auto& [cpu, package, core] : topology) {
        t.write("sys/devices/system/cpu/" + cpu + "/topology/physical_package_id", package + "\n");
        t.write("sys/devices/system/cpu/" + cpu + "/topology/core_id", core + "\n");
    }
    t.mkdir("sys/devices/system/cpu/cpu4");  // no topology: not counted
    t.write("sys/devices/system/cpu/cpufreq/topology/core_id", "7\n");
    t.write("sys/devices/system/node/node1/cpulist", "0-3\n");
    t.write("cpuinfo", "processor\t: 0\nvendor_id\t: V\nmodel name\t: Test CPU @ 1.00GHz \nmodel name\t: Other\n");

    // The first argument is the sys root and the second the cpuinfo path; the NUMA probe looks
    // under devices/system/node of the root.
    const HardwareSnapshot s = detail::collectHardwareSnapshot(t.root() / "sys", t.root() / "cpuinfo");
    EXPECT_EQ(s.cpu.status, ProbeStatus::OK);
    EXPECT_TRUE(s.cpu.message.empty());
    EXPECT_EQ(s.cpu.value.physical_cores, 3u);
    // The first "model name" wins, and its trailing blank is trimmed.
    EXPECT_EQ(s.cpu.value.brand, "Test CPU @ 1.00GHz");
    ASSERT_EQ(s.numa.status, ProbeStatus::OK);
    ASSERT_EQ(s.numa.value.size(), 1u);
    EXPECT_EQ(s.numa.value[0].id, 1u);
    EXPECT_TRUE(s.errors.empty());

    // Without topology, brand or NUMA directory: the fallbacks.
    t.write("cpuinfo2", "processor\t: 0\nmodel name\t:   \n");
    // With no CPU topology under the root, physical cores fall back to the logical count. A model
    // name of only blanks, or a missing cpuinfo file, gives the brand "unknown".
    const HardwareSnapshot bare = detail::collectHardwareSnapshot(t.root() / "nothing", t.root() / "cpuinfo2");
    EXPECT_EQ(bare.cpu.value.physical_cores, bare.cpu.value.logical_cores);
    EXPECT_EQ(bare.cpu.value.brand, "unknown");
    EXPECT_EQ(detail::collectHardwareSnapshot(t.root(), t.root() / "none").cpu.value.brand, "unknown");
    EXPECT_EQ(bare.numa.status, ProbeStatus::MISSING);
    EXPECT_EQ(bare.numa.message, "numa node sysfs missing");
    // A MISSING NUMA probe adds nothing to errors.
    EXPECT_TRUE(bare.errors.empty());

    // A NUMA directory that cannot be listed is the one failure reported in errors.
    t.write("broken/devices/system/node", "not a directory\n");
    // Only the failed NUMA listing is recorded, as "numa:" followed by its message.
    const HardwareSnapshot broken = detail::collectHardwareSnapshot(t.root() / "broken", t.root() / "cpuinfo");
    EXPECT_EQ(broken.errors, std::vector<std::string>{"numa:numa node sysfs iteration failed"});
}

// The canonical text is the CPU status, both core counts and the brand, then the total memory
// status and value, the NUMA status and node count, and the GPU status and device count.
TEST(HardwareFingerprint, CanonicalTextAndHash) {
    HardwareSnapshot s = exampleSnapshot();
    const std::string text = "ok|8|8|B|ok|17179869184|missing|0|missing|0";
    EXPECT_EQ(getHardwareFingerprint(s), fnvHex(text));
    // The literal value pins the whole scheme: changing the field order, the separators or the
    // start value breaks this line even if fnvHex is changed to match.
    EXPECT_EQ(getHardwareFingerprint(s), "4263c3ed00e90f08");  // frozen: the start value must not change

    s.gpu.status = ProbeStatus::OK;
    s.gpu.value.push_back(GpuDevice{1, "Dev", 8, 6, 1024});
    // Each GPU device is appended after the count as its fields joined by ':', with 8 and 6
    // written as 8.6.
    EXPECT_EQ(getHardwareFingerprint(s), fnvHex("ok|8|8|B|ok|17179869184|missing|0|ok|1|1:Dev:8.6:1024"));

    HardwareSnapshot odd = exampleSnapshot();
    // An out-of-range status enters the canonical text as "unknown".
    odd.numa.status = static_cast<ProbeStatus>(9);
    EXPECT_EQ(getHardwareFingerprint(odd), fnvHex("ok|8|8|B|ok|17179869184|unknown|0|missing|0"));

    // On the live machine the fingerprint must always be 16 lowercase hex digits.
    const std::string fp = getHardwareFingerprint(collectHardwareSnapshot());
    EXPECT_EQ(fp.size(), 16u);
    EXPECT_EQ(fp.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// Timestamp, available memory, probe messages and errors must not affect the hash. The NUMA node
// count does, but the contents of the nodes do not.
TEST(HardwareFingerprint, SensitiveOnlyToIdentity) {
    const std::string base = getHardwareFingerprint(exampleSnapshot());
    using Edit = std::function<void(HardwareSnapshot&)>;
    const std::vector<Edit> ignored = {
        [](HardwareSnapshot& s) { s.timestamp_ms = 12345; },
        [](HardwareSnapshot& s) { s.available_memory = {ProbeStatus::OK, 77, ""}; },
        [](HardwareSnapshot& s) { s.cpu.message = "note"; },
        [](HardwareSnapshot& s) { s.numa.message = "numa node sysfs missing"; },
        [](HardwareSnapshot& s) { s.errors.push_back("numa:x"); },
    };
    for (std::size_t i = 0; i < ignored.size(); ++i) {
        HardwareSnapshot s = exampleSnapshot();
        ignored[i](s);
        EXPECT_EQ(getHardwareFingerprint(s), base) << "edit " << i;
    }
    HardwareSnapshot with_node = exampleSnapshot();
    with_node.numa.value.push_back(NumaNode{0, {}, 0});
    const std::string one_node = getHardwareFingerprint(with_node);
    with_node.numa.value[0].cpus = {0, 1};
    with_node.numa.value[0].memory_bytes = 5;
    EXPECT_EQ(getHardwareFingerprint(with_node), one_node) << "node contents are left out";

    // Each of these identity fields or statuses must change the hash when edited on its own.
    const std::vector<Edit> counted = {
        [](HardwareSnapshot& s) { s.cpu.value.logical_cores = 9; },
        [](HardwareSnapshot& s) { s.cpu.value.physical_cores = 4; },
        [](HardwareSnapshot& s) { s.cpu.value.brand = "C"; },
        [](HardwareSnapshot& s) { s.total_memory.value = 1; },
        [](HardwareSnapshot& s) { s.numa.value.push_back({}); },
        [](HardwareSnapshot& s) { s.cpu.status = ProbeStatus::ERROR; },
        [](HardwareSnapshot& s) { s.total_memory.status = ProbeStatus::ERROR; },
        [](HardwareSnapshot& s) { s.numa.status = ProbeStatus::OK; },
        [](HardwareSnapshot& s) { s.gpu.status = ProbeStatus::ERROR; },
    };
    for (std::size_t i = 0; i < counted.size(); ++i) {
        HardwareSnapshot s = exampleSnapshot();
        counted[i](s);
        EXPECT_NE(getHardwareFingerprint(s), base) << "edit " << i;
    }
}

// has_cuda_gpu needs both an OK status and at least one device.
TEST(HardwareSnapshot, HasCudaGpu) {
    HardwareSnapshot s;
    EXPECT_FALSE(has_cuda_gpu(s));
    s.gpu.status = ProbeStatus::OK;
    EXPECT_FALSE(has_cuda_gpu(s)) << "OK without a device";
    s.gpu.value.push_back(GpuDevice{0, "G", 9, 0, 1});
    EXPECT_TRUE(has_cuda_gpu(s));
    s.gpu.status = ProbeStatus::MISSING;
    EXPECT_FALSE(has_cuda_gpu(s));
}

}  // namespace
