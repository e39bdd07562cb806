/*
 * Reads a tagged fixture with readFixture, where each row is already split into fields, and splits
 * every row at its first ":" field: the fields before it form the head, meaning the tag and its
 * arguments, and the fields after it are the values. A second ":" is kept as a value. FixtureLine
 * then turns the fields into integers or reals when asked.
 */
#pragma once

// Tagged lines of the fixtures under tests/cpp/data that read
// "<tag> <args...> : <values...>".

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/test_support.hpp"

namespace trelk::testing {

struct FixtureLine {
    std::vector<std::string> head;  // tag, then its arguments
    std::vector<std::string> values;

    const std::string& tag() const { return head.front(); }
    // arg(0) is the field after the tag; at() throws std::out_of_range when that argument is
    // missing, and stoull throws on text that is not a number.
    std::uint64_t arg(std::size_t i) const { return std::stoull(head.at(i + 1)); }

    std::vector<std::uint64_t> indices() const {
        std::vector<std::uint64_t> out;
        for (const auto& v : values) out.push_back(std::stoull(v));
        return out;
    }
    std::vector<double> reals() const {
        std::vector<double> out;
        // strtod with no end pointer returns 0.0 for text it cannot parse, with no error.
        for (const auto& v : values) out.push_back(std::strtod(v.c_str(), nullptr));
        return out;
    }
};

inline std::vector<FixtureLine> readTaggedFixture(const std::string& name) {
    std::vector<FixtureLine> lines;
    for (const auto& row : readFixture(name)) {
        FixtureLine line;
        bool after_colon = false;
        for (const auto& field : row) {
            // after_colon stays true once set, so only the first ":" separates head from values.
            if (field == ":" && !after_colon) {
                after_colon = true;
                continue;
            }
            (after_colon ? line.values : line.head).push_back(field);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace trelk::testing
