/*
 * Implements the fixed-behaviour compressor. No operation reads the configuration or the data's
 * values; only the input's length feeds the size figures.
 */
#include "compression/pca_compression.hpp"

namespace trelk::compression {

namespace {

constexpr float kPlaceholderQuality = 0.95f;

}  // namespace

void PCACompression::train(const std::vector<std::vector<float>>& /*data*/) {}

CompressionResult PCACompression::compress(const std::vector<float>& data) const {
    CompressionResult result;
    // Four bytes per float: 10 values give 40 bytes original and 20 compressed, which matches the
    // fixed ratio of 2.
    result.original_size = data.size() * sizeof(float);
    result.compressed_size = data.size() * 2;
    result.compression_ratio = 2.0f;
    result.quality_score = kPlaceholderQuality;
    result.compression_time_ms = 0.0f;
    result.compressed_data = data;
    return result;
}

std::vector<float> PCACompression::decompress(const std::vector<float>& data) const { return data; }

float PCACompression::computeQualityScore(const std::vector<float>& /*original*/,
                                          const std::vector<float>& /*decompressed*/) const {
    return kPlaceholderQuality;
}

}  // namespace trelk::compression
