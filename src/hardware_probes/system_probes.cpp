/*
 * Low-level readers behind the hardware snapshot: they parse sysfs and procfs text (CPU lists,
 * node meminfo, cpuinfo, per-CPU topology files) and ask sysconf for memory sizes. parseDecimal is
 * the strict number parser that the list parser and both directory walkers build on. Each reader
 * answers 0, an empty value or a probe status instead of throwing, and probeNumaNodes tells a
 * missing node tree (MISSING) apart from one that could not be walked (ERROR).
 */
#include "hardware_probes/system_probes.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

namespace trelk::runtime::detail {

namespace fs = std::filesystem;

namespace {

// The same six characters that isspace accepts in the C locale.
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(kWhiteSpace);
    // Empty or all-whitespace text gives an empty view.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

// substr clamps to the text's length, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// "Node <N> MemTotal:" at the start of a line.
bool isNodeMemTotalLine(const std::string& line) {
    // A cheap prefix test before the slower stream parsing.
    if (!startsWith(line, "Node")) return false;
    std::istringstream words(line);
    std::string node, number, key;
    std::uint64_t id = 0;
    // "Node 0 MemTotal:  16384 kB" passes; "Node x MemTotal:" fails on the number.
    return static_cast<bool>(words >> node >> number >> key) && node == "Node" && parseDecimal(number, id) &&
           key == "MemTotal:";
}

std::uint64_t pagesTimesPageSize(int pages_name) {
    // sysconf returns -1 for an unsupported name or a failure; any non-positive answer yields 0.
    const long pages = ::sysconf(pages_name);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

bool readSigned(const fs::path& file, long long& value) {
    std::ifstream in(file);
    // Reads a signed value, so a file holding -1 still parses.
    return static_cast<bool>(in >> value);
}

}  // namespace

bool parseDecimal(std::string_view text, std::uint64_t& value) {
    // Surrounding whitespace is trimmed, so "12\n" gives 12; signs and inner spaces are rejected,
    // and value is left untouched on failure.
    text = trim(text);
    if (text.empty()) return false;
    std::uint64_t v = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return false;
        const auto digit = static_cast<std::uint64_t>(ch - '0');
        // v * 10 + digit stays within 2^64 - 1 exactly when v <= (max - digit) / 10;
        // "18446744073709551616" fails at its last digit.
        if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

std::vector<std::uint64_t> parseCpuList(std::string_view line) {
    std::vector<std::uint64_t> cpus;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        // With npos as the length, substr takes the rest of the line.
        const std::string_view piece = line.substr(start, comma == std::string_view::npos ? comma : comma - start);
        const std::size_t dash = piece.find('-');
        std::uint64_t first = 0, last = 0;
        if (dash == std::string_view::npos) {
            // Malformed pieces are dropped silently: "0-3,x,7" gives {0, 1, 2, 3, 7}, and a
            // reversed range such as "5-2" adds nothing.
            if (parseDecimal(piece, first)) cpus.push_back(first);
        } else if (parseDecimal(piece.substr(0, dash), first) && parseDecimal(piece.substr(dash + 1), last) &&
                   last >= first) {
            // Counted so that a range ending at 2^64 - 1 cannot wrap around.
            for (std::uint64_t cpu = first;; ++cpu) {
                cpus.push_back(cpu);
                if (cpu == last) break;
            }
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // Sorting and deduplicating make overlapping input valid: "3,1-3" gives {1, 2, 3}.
    std::sort(cpus.begin(), cpus.end());
    cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
    return cpus;
}

std::uint64_t readNodeMemoryBytes(std::istream& meminfo) {
    std::string line;
    while (std::getline(meminfo, line)) {
        // Both the plain "MemTotal:" form and the per-node "Node N MemTotal:" form are accepted.
        const bool plain = startsWith(line, "MemTotal:");
        if (!plain && !isNodeMemTotalLine(line)) continue;
        std::istringstream words(line);
        std::string skipped;
        if (!plain) words >> skipped >> skipped;  // "Node" and its number
        std::uint64_t kib = 0;
        if (!(words >> skipped >> kib)) return 0;
        // The value is in KiB; below 2^54 the product stays under 2^64, and anything larger reads
        // as 0. The first matching line decides and later ones are ignored.
        return kib < (std::uint64_t{1} << 54) ? kib * 1024 : 0;
    }
    return 0;
}

ProbeResult<std::vector<NumaNode>> probeNumaNodes(const fs::path& node_dir) {
    ProbeResult<std::vector<NumaNode>> result;
    std::error_code ec;
    const fs::file_status status = fs::status(node_dir, ec);
    // A failed status query and a nonexistent path both count as MISSING.
    if (ec || !fs::exists(status)) {
        result.status = ProbeStatus::MISSING;
        result.message = "numa node sysfs missing";
        return result;
    }
    fs::directory_iterator it(node_dir, ec);
    if (ec) {
        result.status = ProbeStatus::ERROR;
        result.message = "numa node sysfs iteration failed";
        return result;
    }
    bool iteration_failed = false;
    std::vector<NumaNode>& nodes = result.value;
    // increment(ec) reports a failure instead of throwing, and the loop stops at the first one.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            iteration_failed = true;
            break;
        }
        std::error_code entry_ec;
        // Entries that are not directories, or whose type cannot be read, are skipped.
        if (!it->is_directory(entry_ec) || entry_ec) continue;
        const std::string name = it->path().filename().string();
        NumaNode node;
        // "node" alone is rejected by the length test; "node12" gives id 12, and "nodeX" is
        // skipped.
        if (name.size() < 5 || !startsWith(name, "node") || !parseDecimal(std::string_view(name).substr(4), node.id))
            continue;
        // Only the first line of cpulist is read; a missing file leaves cpus empty, as a missing
        // meminfo leaves memory_bytes 0.
        if (std::ifstream cpulist(it->path() / "cpulist"); cpulist) {
            std::string line;
            std::getline(cpulist, line);
            node.cpus = parseCpuList(line);
        }
        if (std::ifstream meminfo(it->path() / "meminfo"); meminfo) node.memory_bytes = readNodeMemoryBytes(meminfo);
        nodes.push_back(std::move(node));
    }
    // Catches a failure raised by the last increment, which ends the loop without entering the
    // body.
    if (ec) iteration_failed = true;
    // Nodes gathered before a failed step still make the result OK.
    if (nodes.empty()) {
        result.status = iteration_failed ? ProbeStatus::ERROR : ProbeStatus::MISSING;
        result.message = iteration_failed ? "numa node sysfs iteration failed" : "no NUMA node entries detected";
        return result;
    }
    // Directory order is unspecified, so nodes are sorted by numeric id: node10 comes after node2.
    std::sort(nodes.begin(), nodes.end(), [](const NumaNode& a, const NumaNode& b) { return a.id < b.id; });
    result.status = ProbeStatus::OK;
    return result;
}

std::uint64_t countPhysicalCores(const fs::path& cpu_dir) {
    // A set of (package, core) pairs counts hyperthread siblings once: cpu0 and cpu4 both at (0,
    // 0) add one core.
    std::set<std::pair<long long, long long>> cores;
    std::error_code ec;
    // An unreadable or missing directory ends the walk with the count so far, which is 0 for a
    // missing one.
    for (fs::directory_iterator it(cpu_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::uint64_t cpu = 0;
        // "cpufreq" and "cpuidle" fail the decimal test, and a bare "cpu" fails the length test.
        if (name.size() < 4 || !startsWith(name, "cpu") || !parseDecimal(std::string_view(name).substr(3), cpu))
            continue;
        long long package = 0, core = 0;
        const fs::path topology = it->path() / "topology";
        // A CPU that lacks either topology file is not counted.
        if (readSigned(topology / "physical_package_id", package) && readSigned(topology / "core_id", core))
            cores.emplace(package, core);
    }
    return cores.size();
}

std::string readCpuBrand(const fs::path& cpuinfo) {
    std::ifstream in(cpuinfo);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // The first "model name" line wins; "model name\t: Example CPU" gives "Example CPU".
        if (trim(std::string_view(line).substr(0, colon)) == "model name")
            return std::string(trim(std::string_view(line).substr(colon + 1)));
    }
    return {};
}

std::uint64_t queryTotalMemoryBytes() { return pagesTimesPageSize(_SC_PHYS_PAGES); }

// Pages currently free, so the result shrinks as memory is used, unlike the physical total.
std::uint64_t queryAvailableMemoryBytes() { return pagesTimesPageSize(_SC_AVPHYS_PAGES); }

}  // namespace trelk::runtime::detail
