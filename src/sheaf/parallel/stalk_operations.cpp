#include "sheaf/parallel/stalk_operations.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace trelk::sheaf::parallel {

namespace {

void assignValues(StalkData& result, std::vector<float>&& values) {
    result.dimension = static_cast<int>(values.size());  // never above an input's dimension
    result.data = std::move(values);
}

}  // namespace

void SIMDStalkOperations::addStalks(const StalkData& a, const StalkData& b, StalkData& result) {
    const std::size_t n = std::min(validLength(a), validLength(b));
    std::vector<float> sum(n);
    for (std::size_t i = 0; i < n; ++i) sum[i] = a.data[i] + b.data[i];
    assignValues(result, std::move(sum));
}

void SIMDStalkOperations::scaleStalk(const StalkData& stalk, float scalar, StalkData& result) {
    const std::size_t n = validLength(stalk);
    std::vector<float> scaled(n);
    for (std::size_t i = 0; i < n; ++i) scaled[i] = stalk.data[i] * scalar;
    assignValues(result, std::move(scaled));
}

float SIMDStalkOperations::dotProduct(const StalkData& a, const StalkData& b) {
    const std::size_t n = std::min(validLength(a), validLength(b));
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) sum += a.data[i] * b.data[i];
    return sum;
}

float SIMDStalkOperations::normalizeStalk(StalkData& stalk) {
    const std::size_t n = validLength(stalk);
    float squares = 0.0f;
    for (std::size_t i = 0; i < n; ++i) squares += stalk.data[i] * stalk.data[i];
    const float norm = std::sqrt(squares);
    if (!(norm > 1e-8f)) return norm;
    const float inv = 1.0f / norm;
    std::vector<float> unit(n);
    for (std::size_t i = 0; i < n; ++i) unit[i] = stalk.data[i] * inv;
    assignValues(stalk, std::move(unit));
    return norm;
}

}  // namespace trelk::sheaf::parallel
