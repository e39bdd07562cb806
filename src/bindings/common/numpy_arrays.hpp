#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace trelk::bindings {

// Row-major float64 / float32 array parameters with forced casting: a conforming
// ndarray passes unchanged, anything numpy can convert becomes a new array.
using DoubleArray = pybind11::array_t<double, pybind11::array::c_style | pybind11::array::forcecast>;
using FloatArray = pybind11::array_t<float, pybind11::array::c_style | pybind11::array::forcecast>;

// Kernels read and write through aligned pointers: an unaligned view (possible
// with numpy.frombuffer at an odd offset) is replaced by an aligned copy, like
// any other input that needed conversion.
template <typename T, int Flags>
pybind11::array_t<T, Flags> ensureAligned(pybind11::array_t<T, Flags> a) {
    if (a.flags() & pybind11::detail::npy_api::NPY_ARRAY_ALIGNED_) return a;
    // Without a base object the binding layer copies the (C-contiguous) data.
    return pybind11::array_t<T, Flags>(
        std::vector<pybind11::ssize_t>(a.shape(), a.shape() + a.ndim()), a.data());
}

// Runs kernel(pointer, element count) on the array's own buffer and returns the
// array: the caller's array changes only when it needed no conversion. A
// read-only array is refused with ValueError (the binding layer's
// std::domain_error from mutable_data) before anything is written.
template <typename Kernel>
DoubleArray applyInPlace(DoubleArray a, Kernel&& kernel) {
    (void)a.mutable_data();  // refuses a read-only array before any copy
    a = ensureAligned(std::move(a));
    double* data = a.mutable_data();
    kernel(data, static_cast<std::size_t>(a.size()));
    return a;
}

}  // namespace trelk::bindings
