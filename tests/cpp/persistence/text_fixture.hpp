#pragma once

// Reader of the line-based fixtures under tests/cpp/data: every line reads
// "<tag> <args...> : <values...>"; blank lines and lines starting with '#'
// are skipped.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace trelk::testing {

struct FixtureLine {
    std::vector<std::string> head;  // tag, then its arguments
    std::vector<std::string> values;

    const std::string& tag() const { return head.front(); }
    std::uint64_t arg(std::size_t i) const { return std::stoull(head.at(i + 1)); }

    std::vector<std::uint64_t> indices() const {
        std::vector<std::uint64_t> out;
        for (const auto& v : values) out.push_back(std::stoull(v));
        return out;
    }
    std::vector<double> reals() const {
        std::vector<double> out;
        for (const auto& v : values) out.push_back(std::strtod(v.c_str(), nullptr));
        return out;
    }
};

inline std::vector<FixtureLine> readFixture(const std::string& name) {
    std::ifstream in(std::string(TRELK_TEST_DATA_DIR) + "/" + name);
    EXPECT_TRUE(in.good()) << "missing fixture " << name;
    std::vector<FixtureLine> lines;
    std::string text;
    while (std::getline(in, text)) {
        if (text.empty() || text[0] == '#') continue;
        FixtureLine line;
        std::istringstream words(text);
        std::string word;
        bool after_colon = false;
        while (words >> word) {
            if (word == ":" && !after_colon) {
                after_colon = true;
                continue;
            }
            (after_colon ? line.values : line.head).push_back(word);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace trelk::testing
