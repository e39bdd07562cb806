// Submodule algorithms: dense Euclidean distance matrices and exact k nearest
// neighbours in float32 and float64, through the exported C entry points, and
// the persistence landscape, image and Betti curve of (N, 2) diagrams.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/betti_curve.hpp"
#include "algorithms/c_api.hpp"
#include "algorithms/persistence_image.hpp"
#include "algorithms/persistence_landscape.hpp"
#include "bindings/analytics/submodules.hpp"
#include "bindings/common/numpy_arrays.hpp"
#include "bindings/common/record_binding.hpp"
#include "core/error/error_text.hpp"

namespace py = pybind11;

namespace trelk::bindings {

namespace {

// The C entry points and the Python names of one element type.
template <typename T>
struct Precision;

template <>
struct Precision<float> {
    static constexpr auto pairwise = &trelk_pairwise_distances_f32_status;
    static constexpr auto knn = &trelk_knn_f32_status;
    static constexpr const char* pairwiseName = "pairwise_distances_f32";
    static constexpr const char* knnName = "knn_f32";
};

template <>
struct Precision<double> {
    static constexpr auto pairwise = &trelk_pairwise_distances_f64_status;
    static constexpr auto knn = &trelk_knn_f64_status;
    static constexpr const char* pairwiseName = "pairwise_distances_f64";
    static constexpr const char* knnName = "knn_f64";
};

// (n, dim) of a point array.
template <typename T>
std::pair<std::size_t, std::size_t> pointShape(const InputArray<T>& points) {
    if (points.ndim() != 2) throw std::invalid_argument("points must be a 2D array (n, dim)");
    return {static_cast<std::size_t>(points.shape(0)), static_cast<std::size_t>(points.shape(1))};
}

// Raises for a non-zero status of the C entry point `name`: MemoryError for
// exhausted memory (status 2), RuntimeError "<name> failed" for every other
// failure.
void checkStatus(int status, const char* name) {
    if (status == 0) return;
    if (status == 2) throw std::bad_alloc();
    throw std::runtime_error(std::string(name) + " failed");
}

// The (n, n) matrix, written by the C entry point straight into the new array.
template <typename T>
py::array_t<T> pairwiseDistances(const InputArray<T>& points) {
    const auto [n, dim] = pointShape(points);
    py::array_t<T> matrix({n, n});
    checkStatus(Precision<T>::pairwise(points.data(), n, dim, matrix.mutable_data()), Precision<T>::pairwiseName);
    return matrix;
}

// Distances and indices of shape (n, k). The C entry point writes rows of
// min(k, n - 1) neighbours; when that is k it writes straight into the new
// arrays, otherwise into scratch rows that are copied into zero-filled arrays,
// leaving the columns beyond a row's neighbours 0.
template <typename T>
py::tuple nearestNeighbours(const InputArray<T>& points, std::size_t k) {
    const auto [n, dim] = pointShape(points);
    // Both arrays must be describable by numpy (a row and the whole array at
    // most PY_SSIZE_T_MAX bytes): refuse a larger (n, k) shape before any
    // buffer is allocated or written.
    constexpr auto kLargest = static_cast<std::size_t>(std::numeric_limits<py::ssize_t>::max());
    constexpr std::size_t kItem = std::max(sizeof(T), sizeof(std::size_t));
    std::size_t rowBytes = 0;
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(k, kItem, &rowBytes) || rowBytes > kLargest ||
        __builtin_mul_overflow(n, rowBytes, &bytes) || bytes > kLargest) {
        throw std::invalid_argument(std::string(Precision<T>::knnName) + " result of shape (n, k) is too large");
    }
    const std::size_t row = n == 0 ? 0 : std::min(k, n - 1);
    py::array_t<T> distances({n, k});
    py::array_t<std::size_t> indices({n, k});
    if (row == k) {
        checkStatus(Precision<T>::knn(points.data(), n, dim, k, distances.mutable_data(), indices.mutable_data()),
                    Precision<T>::knnName);
        return py::make_tuple(std::move(distances), std::move(indices));
    }
    std::vector<T> rowDistances(n * row);
    std::vector<std::size_t> rowIndices(n * row);
    checkStatus(Precision<T>::knn(points.data(), n, dim, k, rowDistances.data(), rowIndices.data()),
                Precision<T>::knnName);
    T* d = distances.mutable_data();
    std::size_t* idx = indices.mutable_data();
    std::fill_n(d, n * k, T(0));
    std::fill_n(idx, n * k, std::size_t{0});
    for (std::size_t i = 0; i < n; ++i) {
        std::copy_n(rowDistances.data() + i * row, row, d + i * k);
        std::copy_n(rowIndices.data() + i * row, row, idx + i * k);
    }
    return py::make_tuple(std::move(distances), std::move(indices));
}

void registerDistances(py::module_& m) {
    m.def("pairwise_distances_f32", &pairwiseDistances<float>, py::arg("points"),
          "Compute pairwise Euclidean distance matrix (float32)");
    m.def("pairwise_distances_f64", &pairwiseDistances<double>, py::arg("points"),
          "Compute pairwise Euclidean distance matrix (float64)");
    m.def("knn_f32", &nearestNeighbours<float>, py::arg("points"), py::arg("k"),
          "Compute k-nearest neighbors (float32). Returns (distances, indices)");
    m.def("knn_f64", &nearestNeighbours<double>, py::arg("points"), py::arg("k"),
          "Compute k-nearest neighbors (float64). Returns (distances, indices)");
}

// The N rows of an (N, 2) diagram and the span of their 2N values.
template <typename T>
std::pair<std::span<const T>, std::size_t> diagramRows(const InputArray<T>& diagram) {
    if (diagram.ndim() != 2 || diagram.shape(1) != 2) throw std::invalid_argument("diagram must be shape (N, 2)");
    const auto n = static_cast<std::size_t>(diagram.shape(0));
    return {std::span<const T>(diagram.data(), 2 * n), n};
}

template <typename T>
algorithms::PersistenceLandscape landscape(const InputArray<T>& diagram, int num_levels, double resolution) {
    const auto [values, n] = diagramRows(diagram);
    return algorithms::compute_landscape(values, n, num_levels, resolution);
}

template <typename T>
algorithms::PersistenceImage image(const InputArray<T>& diagram, int resolution, double sigma) {
    const auto [values, n] = diagramRows(diagram);
    return algorithms::compute_persistence_image(values, n, resolution, sigma);
}

template <typename T>
std::vector<std::pair<double, int>> bettiCurve(const InputArray<T>& diagram, int max_dim) {
    const auto [values, n] = diagramRows(diagram);
    return algorithms::compute_betti_curve(values, n, max_dim);
}

void registerVectorisation(py::module_& m) {
    using algorithms::PersistenceImage;
    using algorithms::PersistenceLandscape;
    using error::text::formatFixed;

    bindRecord<PersistenceLandscape>(m, "PersistenceLandscape")
        .def_readwrite("landscape_levels", &PersistenceLandscape::landscape_levels)
        .def_readwrite("x_min", &PersistenceLandscape::x_min)
        .def_readwrite("x_max", &PersistenceLandscape::x_max)
        .def_readwrite("num_levels", &PersistenceLandscape::num_levels)
        .def("__repr__", [](const PersistenceLandscape& l) {
            return "PersistenceLandscape(levels=" + std::to_string(l.num_levels) + ", x=[" + formatFixed(l.x_min) +
                   ", " + formatFixed(l.x_max) + "])";
        });

    bindRecord<PersistenceImage>(m, "PersistenceImage")
        .def_readwrite("image", &PersistenceImage::image)
        .def_readwrite("resolution", &PersistenceImage::resolution)
        .def_readwrite("sigma", &PersistenceImage::sigma)
        .def_readwrite("birth_min", &PersistenceImage::birth_min)
        .def_readwrite("birth_max", &PersistenceImage::birth_max)
        .def_readwrite("persistence_min", &PersistenceImage::persistence_min)
        .def_readwrite("persistence_max", &PersistenceImage::persistence_max)
        .def("__repr__", [](const PersistenceImage& i) {
            return "PersistenceImage(res=" + std::to_string(i.resolution) + ", sigma=" + formatFixed(i.sigma) + ")";
        });

    m.def("compute_landscape_f32", &landscape<float>, py::arg("diagram"), py::arg("num_levels") = 5,
          py::arg("resolution") = 0.01, "Compute persistence landscape from a float32 diagram (Nx2 array)");
    m.def("compute_landscape_f64", &landscape<double>, py::arg("diagram"), py::arg("num_levels") = 5,
          py::arg("resolution") = 0.01, "Compute persistence landscape from a float64 diagram (Nx2 array)");
    m.def("compute_persistence_image_f32", &image<float>, py::arg("diagram"), py::arg("resolution") = 64,
          py::arg("sigma") = 0.1, "Compute persistence image from a float32 diagram (Nx2 array)");
    m.def("compute_persistence_image_f64", &image<double>, py::arg("diagram"), py::arg("resolution") = 64,
          py::arg("sigma") = 0.1, "Compute persistence image from a float64 diagram (Nx2 array)");
    m.def("compute_betti_curve_f32", &bettiCurve<float>, py::arg("diagram"), py::arg("max_dim") = -1,
          "Compute Betti curve from a float32 diagram (Nx2 array)");
    m.def("compute_betti_curve_f64", &bettiCurve<double>, py::arg("diagram"), py::arg("max_dim") = -1,
          "Compute Betti curve from a float64 diagram (Nx2 array)");
}

}  // namespace

// Registration in the order of the submodule's table: the distance functions,
// then the diagram vectorisation records and functions.
void registerAlgorithms(py::module_& m) {
    registerDistances(m);
    registerVectorisation(m);
}

}  // namespace trelk::bindings
