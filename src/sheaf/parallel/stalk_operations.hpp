#pragma once

#include "sheaf/parallel/stalk_data.hpp"

namespace trelk::sheaf::parallel {

// Element-wise stalk arithmetic in single precision over valid lengths (see
// StalkData), through the kernel table's single-precision kernels on the
// caller's thread; each product is rounded to float before it is added. The
// operations that write a result build it in a fresh buffer of exactly n
// floats first, so `result` may be one of the inputs; they leave its
// stalk_id alone.
struct SIMDStalkOperations {
    // n = smaller valid length; result = n sums, dimension n.
    static void addStalks(const StalkData& a, const StalkData& b, StalkData& result);
    // n = valid length; result = n products with scalar, dimension n.
    static void scaleStalk(const StalkData& stalk, float scalar, StalkData& result);
    // Sum of products over the smaller valid length, from 0 upwards; 0 when empty.
    static float dotProduct(const StalkData& a, const StalkData& b);
    // norm = Euclidean norm of the valid values. Only when norm > 1e-8 (a NaN
    // norm is not) data becomes those values times 1/norm and dimension their
    // count; otherwise nothing changes. Returns norm either way.
    static float normalizeStalk(StalkData& stalk);
};

}  // namespace trelk::sheaf::parallel
