/*
 * Formats the ratio, quality and time of a compression result through the shared fixed-notation
 * helper; the sizes and the compressed data are left out.
 */
#include "compression/compression_result.hpp"

#include "core/error/error_text.hpp"

namespace trelk::compression {

std::string toString(const CompressionResult& result) {
    using error::text::formatFixed;
    return "CompressionResult(ratio=" + formatFixed(result.compression_ratio) +
           ", quality=" + formatFixed(result.quality_score) + ", time=" + formatFixed(result.compression_time_ms) +
           "ms)";
}

}  // namespace trelk::compression
