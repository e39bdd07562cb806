#include <cstddef>
#include <utility>

#include "bindings/analytics/submodules.hpp"
#include "bindings/common/numpy_arrays.hpp"
#include "core/kernels/nn.hpp"

namespace py = pybind11;

namespace trelk::bindings {

// Each function runs its kernel over every element of the (possibly converted)
// array, whatever its shape, and returns the array it worked on.
void registerSimdNn(py::module_& m) {
    m.def("relu", [](DoubleArray data) { return applyInPlace(std::move(data), nn::simdReLU); },
          py::arg("data"), "Apply ReLU in-place to a numpy array of doubles, return the array");
    m.def("sigmoid", [](DoubleArray data) { return applyInPlace(std::move(data), nn::simdSigmoid); },
          py::arg("data"), "Apply sigmoid in-place to a numpy array of doubles, return the array");
    m.def("tanh", [](DoubleArray data) { return applyInPlace(std::move(data), nn::simdTanh); },
          py::arg("data"), "Apply tanh in-place to a numpy array of doubles, return the array");
    m.def(
        "batch_norm",
        [](DoubleArray data, double mean, double std_inv) {
            return applyInPlace(std::move(data), [mean, std_inv](double* x, std::size_t n) {
                nn::simdBatchNorm(x, n, mean, std_inv);
            });
        },
        py::arg("data"), py::arg("mean"), py::arg("std_inv"),
        "Apply batch normalization in-place: (x - mean) * std_inv");
    // Normalises all elements together, also for arrays of two or more dimensions.
    m.def("softmax", [](DoubleArray data) { return applyInPlace(std::move(data), nn::simdSoftmax); },
          py::arg("data"), "Apply softmax in-place to a 1D numpy array of doubles, return the array");
}

}  // namespace trelk::bindings
