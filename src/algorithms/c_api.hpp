#pragma once

// Exported C entry points: the dense Euclidean distance matrix and the exact
// k nearest neighbours of a row-major point buffer (n points of dim
// coordinates), in single and double precision.
//
// The caller sizes the buffers: points holds n*dim elements; the matrix output
// n*n (element i*n + j = distance of points i and j, diagonal 0); each
// neighbour output n*k_eff, with k_eff = min(k, n - 1) (0 for n = 0): row i at
// elements i*k_eff .. i*k_eff + k_eff - 1 holds point i's nearest other points
// nearest first, equal distances by ascending index. Null pointers are accepted
// where the element count is 0.
//
// The plain forms throw standard exceptions. The _status forms never let an
// exception escape and return: 0 success; 1 std::invalid_argument,
// std::length_error or std::out_of_range (invalid values, null pointers, sizes
// that overflow); 2 std::bad_alloc; 3 any other std::exception; 4 anything
// else. Every check comes before the first write: after a non-zero status the
// outputs are untouched.

#include <cstddef>

extern "C" {

void trelk_pairwise_distances_f32(const float* points, std::size_t n, std::size_t dim, float* out);
void trelk_pairwise_distances_f64(const double* points, std::size_t n, std::size_t dim, double* out);
void trelk_knn_f32(const float* points, std::size_t n, std::size_t dim, std::size_t k, float* distances,
                   std::size_t* indices);
void trelk_knn_f64(const double* points, std::size_t n, std::size_t dim, std::size_t k, double* distances,
                   std::size_t* indices);

int trelk_pairwise_distances_f32_status(const float* points, std::size_t n, std::size_t dim, float* out);
int trelk_pairwise_distances_f64_status(const double* points, std::size_t n, std::size_t dim, double* out);
int trelk_knn_f32_status(const float* points, std::size_t n, std::size_t dim, std::size_t k, float* distances,
                         std::size_t* indices);
int trelk_knn_f64_status(const double* points, std::size_t n, std::size_t dim, std::size_t k, double* distances,
                         std::size_t* indices);

}  // extern "C"
