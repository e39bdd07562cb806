#pragma once

#include <vector>

#include "compression/compression_config.hpp"
#include "compression/compression_result.hpp"

namespace trelk::compression {

// A placeholder compressor with fixed behaviour: training stores nothing,
// compression hands the input back unchanged with fixed figures (ratio 2, quality
// 0.95, sizes 4n and 2n bytes, time 0), decompression copies, and the quality
// score is always 0.95. The configuration is kept but not consulted.
class PCACompression {
public:
    explicit PCACompression(const CompressionConfig& config) : config_(config) {}

    void train(const std::vector<std::vector<float>>& data);
    CompressionResult compress(const std::vector<float>& data) const;
    std::vector<float> decompress(const std::vector<float>& data) const;
    float computeQualityScore(const std::vector<float>& original, const std::vector<float>& decompressed) const;

private:
    CompressionConfig config_;
};

}  // namespace trelk::compression
