#pragma once

#include <cstddef>

namespace trelk::spectral {

// Settings a Laplacian copies at construction. Only `threshold` is read: a
// configured constructor whose complex has at least that many simplices or
// cells sets up the host GPU record (host_gpu_state.hpp). The other fields are
// carried for callers; every computation runs on the processor.
struct LaplacianConfig {
    bool enable_gpu = false;
    std::size_t threshold = 1000;
    bool prefer_tiled_kernels = true;
    std::size_t max_gpu_memory_mb = 0;
};

// Eigensolver preferences carried for callers; no operation reads them (the
// solver's limits are fixed, eigen_decomposition.hpp).
struct SpectralConfig {
    std::size_t num_eigenpairs = 50;
    double convergence_tolerance = 1e-8;
    std::size_t max_iterations = 1000;
    double spectral_shift = 0.0;
};

}  // namespace trelk::spectral
