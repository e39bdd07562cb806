#pragma once

#include <cstdint>
#include <string>

namespace trelk::compression {

// Compression settings. PCACompression keeps a copy; no operation consults it.
struct CompressionConfig {
    std::string compression_method = "pca";
    std::int32_t pca_components = 4;
    float pca_variance_retained = 0.95f;
    bool enable_gpu_acceleration = false;
    float target_compression_ratio = 2.0f;
    float quality_threshold = 0.9f;
};

}  // namespace trelk::compression
