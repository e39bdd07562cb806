#pragma once

#include "bindings/common/pybind.hpp"

#include <cstddef>

namespace trelk::bindings {

// numpy array parameters: row-major, aligned, with forced casting. An ndarray
// that already has the element type, C-contiguous layout and aligned storage
// passes unchanged (no copy); anything else numpy can convert (another dtype, a
// non-contiguous or unaligned view, a list, a scalar) becomes a new array, and
// an object numpy cannot convert refuses the argument (TypeError).
inline constexpr int kArrayFlags = pybind11::array::c_style | pybind11::array::forcecast |
                                   pybind11::detail::npy_api::NPY_ARRAY_ALIGNED_;
template <typename T>
using InputArray = pybind11::array_t<T, kArrayFlags>;
using DoubleArray = InputArray<double>;
using FloatArray = InputArray<float>;

// The in-place adapter: runs kernel(pointer, element count) over every element
// of the array, whatever its number of dimensions, and returns the array object
// it worked on. The caller's array therefore changes only when it needed no
// conversion; otherwise the converted copy holds (and returns) the result. A
// read-only array is refused with ValueError (std::domain_error "array is not
// writeable") before anything is written.
template <typename Kernel>
DoubleArray applyInPlace(DoubleArray a, Kernel&& kernel) {
    double* data = a.mutable_data();
    kernel(data, static_cast<std::size_t>(a.size()));
    return a;
}

}  // namespace trelk::bindings
