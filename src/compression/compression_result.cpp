#include "compression/compression_result.hpp"

#include <cmath>
#include <cstdio>

namespace trelk::compression {

namespace {

// printf's "%.6f", except that NaN is always "nan" (the C library writes "-nan"
// for a NaN whose sign bit is set).
std::string fixed6(float value) {
    if (std::isnan(value)) return "nan";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(value));
    return buf;
}

}  // namespace

std::string toString(const CompressionResult& result) {
    return "CompressionResult(ratio=" + fixed6(result.compression_ratio) +
           ", quality=" + fixed6(result.quality_score) + ", time=" + fixed6(result.compression_time_ms) + "ms)";
}

}  // namespace trelk::compression
