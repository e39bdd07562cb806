/*
 * Exposes pairwise Euclidean distances and brute-force k-nearest-neighbour search to C callers,
 * for float and double points. Each entry point takes caller-owned buffers and forwards to a
 * template that runs pointer and size checks before handing raw pointers to the detail routines.
 * The plain entry points let exceptions propagate. The _status variants run the same call through
 * with_status, which turns the outcome into an integer code.
 */
#include "algorithms/c_api.hpp"

#include <algorithm>
#include <exception>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "algorithms/checks.hpp"
#include "algorithms/distance_matrix.hpp"
#include "algorithms/knn.hpp"

namespace trelk::algorithms {

namespace {

// A null pointer is refused only when something would be read or written through it, so a null out
// with zero elements passes.
void require_non_null(const void* pointer, std::size_t count, std::string_view label) {
    if (pointer == nullptr && count != 0) throw std::invalid_argument(std::string(label) + " pointer is null");
}

// The n*dim input elements; an empty point set needs no pointer.
template <typename T>
std::span<const T> require_input_span(const T* pointer, std::size_t n, std::size_t dim, std::string_view label) {
    const std::size_t count = checked_multiply(n, dim, label);
    // With n or dim zero this returns an empty span before the null check, so a null points
    // pointer is accepted for an empty set.
    if (count == 0) return {};
    require_non_null(pointer, count, label);
    return {pointer, count};
}

// Codes: 1 for invalid_argument, length_error or out_of_range, 2 for bad_alloc, 3 for any other
// std::exception.
int status_from_exception(const std::exception& e) {
    if (dynamic_cast<const std::invalid_argument*>(&e) != nullptr) return 1;
    if (dynamic_cast<const std::length_error*>(&e) != nullptr) return 1;
    if (dynamic_cast<const std::out_of_range*>(&e) != nullptr) return 1;
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return 2;
    return 3;
}

template <typename F>
int with_status(F&& call) noexcept {
    // Success gives 0. Anything not derived from std::exception gives 4, so no exception leaves a
    // status entry point.
    try {
        call();
        return 0;
    } catch (const std::exception& e) {
        return status_from_exception(e);
    } catch (...) {
        return 4;
    }
}

// The matrix is written straight into out once every check has passed.
template <typename T>
void pairwise_distances(const T* points, std::size_t n, std::size_t dim, T* out) {
    // The output is checked before the input: n=3 needs 9 writable values in out, whatever dim is.
    const std::size_t count = checked_multiply(n, n, "C pairwise distance output");
    require_non_null(out, count, "C pairwise distance output");
    const std::span<const T> input = require_input_span(points, n, dim, "C pairwise distance input");
    const std::size_t elements = detail::checked_euclidean_matrix_size(input, n, dim);
    // Zero elements, as with n=0, means there is nothing to fill.
    if (elements == 0) return;
    checked_multiply(elements, sizeof(T), "C pairwise distance output bytes");
    detail::fill_euclidean_matrix(input.data(), n, dim, out);
}

// The rows are written straight into the outputs once every check has passed.
template <typename T>
void knn(const T* points, std::size_t n, std::size_t dim, std::size_t k, T* distances, std::size_t* indices) {
    // Output sizes use k capped at n-1: n=5, k=10 gives k_eff 4 and 20 slots in each output.
    // Testing n==0 first keeps n-1 from wrapping around.
    const std::size_t k_eff = n == 0 ? 0 : std::min(n - 1, k);
    const std::size_t count = checked_multiply(n, k_eff, "C KNN result");
    require_non_null(distances, count, "C KNN distances output");
    require_non_null(indices, count, "C KNN indices output");
    const std::span<const T> input = require_input_span(points, n, dim, "C KNN input");
    validate_shape(input.data(), input.size(), n, dim, "points");
    // Result vectors of this size could not exist: let them refuse it with
    // their own length error, as the search's own result would.
    if (count > std::vector<T>().max_size()) std::vector<T>().resize(count);
    if (count > std::vector<std::size_t>().max_size()) std::vector<std::size_t>().resize(count);
    // With nothing to write, the search is skipped entirely.
    if (count == 0) return;
    // The byte totals are checked as well, so a count that fits as elements but overflows as bytes
    // is refused.
    checked_multiply(count, sizeof(T), "C KNN distance bytes");
    checked_multiply(count, sizeof(std::size_t), "C KNN index bytes");
    detail::knn_brute_force_into(input.data(), n, dim, k, MetricType::EUCLIDEAN, distances, indices);
}

}  // namespace

}  // namespace trelk::algorithms

using trelk::algorithms::knn;
using trelk::algorithms::pairwise_distances;
using trelk::algorithms::with_status;

extern "C" {

// Plain entry points: any exception from the checks or the computation reaches the caller
// unchanged.
void trelk_pairwise_distances_f32(const float* points, std::size_t n, std::size_t dim, float* out) {
    pairwise_distances(points, n, dim, out);
}
void trelk_pairwise_distances_f64(const double* points, std::size_t n, std::size_t dim, double* out) {
    pairwise_distances(points, n, dim, out);
}
void trelk_knn_f32(const float* points, std::size_t n, std::size_t dim, std::size_t k, float* distances,
                   std::size_t* indices) {
    knn(points, n, dim, k, distances, indices);
}
void trelk_knn_f64(const double* points, std::size_t n, std::size_t dim, std::size_t k, double* distances,
                   std::size_t* indices) {
    knn(points, n, dim, k, distances, indices);
}

// Status entry points do the same work and report failure only through the returned code.
int trelk_pairwise_distances_f32_status(const float* points, std::size_t n, std::size_t dim, float* out) {
    return with_status([&] { pairwise_distances(points, n, dim, out); });
}
int trelk_pairwise_distances_f64_status(const double* points, std::size_t n, std::size_t dim, double* out) {
    return with_status([&] { pairwise_distances(points, n, dim, out); });
}
int trelk_knn_f32_status(const float* points, std::size_t n, std::size_t dim, std::size_t k, float* distances,
                         std::size_t* indices) {
    return with_status([&] { knn(points, n, dim, k, distances, indices); });
}
int trelk_knn_f64_status(const double* points, std::size_t n, std::size_t dim, std::size_t k, double* distances,
                         std::size_t* indices) {
    return with_status([&] { knn(points, n, dim, k, distances, indices); });
}

}  // extern "C"
