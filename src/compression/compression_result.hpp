#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trelk::compression {

struct CompressionResult {
    std::uint64_t original_size = 0;    // bytes of the input
    std::uint64_t compressed_size = 0;  // bytes of the compressed form
    float compression_ratio = 1.0f;     // original over compressed size
    float quality_score = 1.0f;         // fidelity of the compressed form, 1 = exact
    float compression_time_ms = 0.0f;
    std::vector<float> compressed_data;
};

// "CompressionResult(ratio=R, quality=Q, time=Tms)", each figure in fixed
// notation with six decimals (NaN as "nan"); sizes and data are not shown.
std::string toString(const CompressionResult& result);

}  // namespace trelk::compression
