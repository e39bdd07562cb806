/*
 * Binds the two functions of the filtration submodule. Each hands its numpy array to applyInPlace
 * with a callback that receives the doubles and their count, and the kernels work on those
 * doubles. For the sort, the rows are staged through trelk::Pair records.
 */
#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

#include "bindings/analytics/submodules.hpp"
#include "bindings/common/numpy_arrays.hpp"
#include "core/kernels/filtration.hpp"
#include "core/pair.hpp"

namespace py = pybind11;

namespace trelk::bindings {

namespace {

// Sorts the rows of an (N, 2) array of [birth, death] by birth: the rows go
// through trelk::Pair records and only the two columns are written back.
DoubleArray sortPairsByBirth(DoubleArray pairs) {
    // The check comes before the callback, which assumes exactly two doubles per row; a 1-D array
    // or an (N, 3) array is refused here.
    if (pairs.ndim() != 2 || pairs.shape(1) != 2) {
        throw std::invalid_argument("pairs must be a 2D array with shape (N, 2): [birth, death]");
    }
    return applyInPlace(std::move(pairs), [](double* rows, std::size_t count) {
        // count is the number of doubles, not rows: a (3, 2) array gives count 6 and n = 3.
        const std::size_t n = count / 2;
        std::vector<Pair> records(n);
        for (std::size_t i = 0; i < n; ++i) {
            records[i].birth = rows[2 * i];
            records[i].death = rows[2 * i + 1];
        }
        // Each birth keeps its own death because the two are sorted as one record and written back
        // together.
        filtration::simdSortPairsByBirth(records.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
            rows[2 * i] = records[i].birth;
            rows[2 * i + 1] = records[i].death;
        }
    });
}

}  // namespace

void registerFiltration(py::module_& m) {
    m.def(
        "batch_filter_values",
        [](DoubleArray values, std::size_t start_dim, std::size_t end_dim, double threshold) {
            return applyInPlace(std::move(values), [=](double* v, std::size_t n) {
                filtration::simdBatchFilterValues(v, n, start_dim, end_dim, threshold);
            });
        },
        py::arg("values"), py::arg("start_dim"), py::arg("end_dim"), py::arg("threshold"),
        "Filter values below threshold to zero (SIMD-accelerated, in-place)");
    m.def("sort_pairs_by_birth", &sortPairsByBirth, py::arg("pairs"),
          "Sort persistence pairs in-place by birth time (accepts Nx2 numpy array)");
}

}  // namespace trelk::bindings
