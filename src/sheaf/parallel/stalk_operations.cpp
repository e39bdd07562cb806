/*
 * Each writing operation cuts its inputs to their valid lengths, copies those values into a fresh
 * buffer, runs a kernel from the SIMD table on that buffer, and only then moves the buffer into
 * the result. dotProduct and the norm read the inputs in place. simd_init() is called before every
 * kernel use.
 */
#include "sheaf/parallel/stalk_operations.hpp"

#include <algorithm>
#include <utility>

#include "core/simd/kernel_table.hpp"

namespace trelk::sheaf::parallel {

namespace {

using simd::SIMD;
using simd::simd_init;

// The dimension is set to the buffer's length, so afterwards data.size() and dimension agree.
void assignValues(StalkData& result, std::vector<float>&& values) {
    result.dimension = static_cast<int>(values.size());  // never above an input's dimension
    result.data = std::move(values);
}

// The first n values of the stalk, in a fresh buffer.
std::vector<float> leading(const StalkData& stalk, std::size_t n) {
    // validLength never exceeds data.size(), so the end iterator stays inside the vector.
    return std::vector<float>(stalk.data.begin(), stalk.data.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

void SIMDStalkOperations::addStalks(const StalkData& a, const StalkData& b, StalkData& result) {
    // Both inputs hold at least n values, so the kernel reads b in range while writing into a's
    // length-n copy.
    const std::size_t n = std::min(validLength(a), validLength(b));
    std::vector<float> sum = leading(a, n);
    simd_init();
    SIMD.add_f32(sum.data(), b.data.data(), n);
    assignValues(result, std::move(sum));
}

void SIMDStalkOperations::scaleStalk(const StalkData& stalk, float scalar, StalkData& result) {
    std::vector<float> scaled = leading(stalk, validLength(stalk));
    simd_init();
    SIMD.scale_f32(scaled.data(), scalar, scaled.size());
    assignValues(result, std::move(scaled));
}

float SIMDStalkOperations::dotProduct(const StalkData& a, const StalkData& b) {
    const std::size_t n = std::min(validLength(a), validLength(b));
    simd_init();
    return SIMD.dot_f32(a.data.data(), b.data.data(), n);
}

float SIMDStalkOperations::normalizeStalk(StalkData& stalk) {
    const std::size_t n = validLength(stalk);
    simd_init();
    const float norm = SIMD.norm2_f32(stalk.data.data(), n);
    // The negated test also catches NaN; a zero, tiny or NaN norm returns before any division and
    // leaves the stalk unchanged.
    if (!(norm > 1e-8f)) return norm;
    std::vector<float> unit = leading(stalk, n);
    simd_init();
    // Multiplying by the reciprocal can round differently from dividing each value by norm.
    SIMD.scale_f32(unit.data(), 1.0f / norm, n);
    assignValues(stalk, std::move(unit));
    return norm;
}

}  // namespace trelk::sheaf::parallel
