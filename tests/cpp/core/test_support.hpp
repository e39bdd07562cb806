#pragma once

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace trelk::testing {

// The message of the exception of type Exception that f throws, or
// "<no exception>".
template <typename Exception, typename F>
std::string errorText(F&& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "<no exception>";
}

// Reading the text fixtures under tests/cpp/data: one case per line, fields
// separated by blanks, '#' starts a comment line, '-' stands for empty bytes.

inline std::vector<std::vector<std::string>> readFixture(const std::string& name) {
    std::ifstream in(std::string(TRELK_TEST_DATA_DIR) + "/" + name);
    EXPECT_TRUE(in.good()) << "missing fixture " << name;
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::vector<std::string> row;
        for (std::string field; fields >> field;) row.push_back(field);
        rows.push_back(std::move(row));
    }
    return rows;
}

inline std::vector<unsigned char> fromHex(const std::string& hex) {
    std::vector<unsigned char> out;
    if (hex == "-") return out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

inline std::string toHex(const unsigned char* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

template <typename Container>
std::string toHex(const Container& bytes) {
    return toHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// While it lives, the soft address-space limit of the process is what the
// process maps now plus `headroom` bytes, so an allocation that needs more fresh
// address space than that fails (std::bad_alloc, or a failed thread start). The
// previous limit comes back on destruction; ok() is false when the limit could
// not be set. Address and thread sanitizers end the process on such a failure
// instead of reporting it: tests that use a cap are compiled out under them.
class AddressSpaceCap {
public:
    explicit AddressSpaceCap(std::size_t headroom) {
        long pages = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        if (pages <= 0 || getrlimit(RLIMIT_AS, &previous_) != 0) return;
        rlimit capped = previous_;
        capped.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
        if (previous_.rlim_max != RLIM_INFINITY && capped.rlim_cur > previous_.rlim_max) return;
        ok_ = setrlimit(RLIMIT_AS, &capped) == 0;
    }
    ~AddressSpaceCap() {
        if (ok_) setrlimit(RLIMIT_AS, &previous_);
    }
    AddressSpaceCap(const AddressSpaceCap&) = delete;
    AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

    bool ok() const { return ok_; }

private:
    rlimit previous_{};
    bool ok_ = false;
};

}  // namespace trelk::testing
