#pragma once

#include <gtest/gtest.h>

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

}  // namespace trelk::testing
