// Submodule spectral: the two configuration records and the Laplacian and
// Dirac operators. Python can construct the operators only empty (the
// constructors from complexes are native-only), so every Laplacian method
// taking a dimension raises IndexError there.
#include "bindings/analytics/submodules.hpp"
#include "bindings/common/record_binding.hpp"
#include "spectral/dirac_operator.hpp"
#include "spectral/laplacian.hpp"
#include "spectral/spectral_config.hpp"

namespace py = pybind11;

namespace trelk::bindings {

// Registers the two configuration records, then Laplacian and DiracOperator, each with only a
// no-argument constructor bound.
void registerSpectral(py::module_& m) {
    using spectral::DiracOperator;
    using spectral::Laplacian;
    using spectral::LaplacianConfig;
    using spectral::SpectralConfig;

    // None of the constructors bound here accept a LaplacianConfig, so from Python it is a plain
    // record whose fields are read and written directly.
    bindRecord<LaplacianConfig>(m, "LaplacianConfig")
        .def_readwrite("enable_gpu", &LaplacianConfig::enable_gpu)
        .def_readwrite("threshold", &LaplacianConfig::threshold)
        .def_readwrite("prefer_tiled_kernels", &LaplacianConfig::prefer_tiled_kernels)
        .def_readwrite("max_gpu_memory_mb", &LaplacianConfig::max_gpu_memory_mb);

    // Like LaplacianConfig, SpectralConfig is not passed to any operator bound here; its fields
    // are plain read/write properties.
    bindRecord<SpectralConfig>(m, "SpectralConfig")
        .def_readwrite("num_eigenpairs", &SpectralConfig::num_eigenpairs)
        .def_readwrite("convergence_tolerance", &SpectralConfig::convergence_tolerance)
        .def_readwrite("max_iterations", &SpectralConfig::max_iterations)
        .def_readwrite("spectral_shift", &SpectralConfig::spectral_shift);

    // Shared default values: k defaults to 0 for the eigenvalue and eigenvector methods of both
    // classes, and target_dim defaults to 2 for compute_embedding and compute_diffusion_map;
    // pybind11 converts each default to a Python object when its .def runs, so these locals need
    // not outlive this function.
    const auto none = std::size_t{0};
    // Both constants are std::size_t, so their Python defaults appear as plain non-negative ints.
    const auto two = std::size_t{2};
    // The py::arg names attach to the C++ parameters by position, so each list must keep the
    // native parameter order, for instance initial, dimension, t for heat_flow; reordering them
    // would silently mislabel keyword arguments. size, max_dimension, compute_diffusion_map and
    // compute_cheeger_constants take no dimension argument.
    py::class_<Laplacian>(m, "Laplacian")
        .def(py::init<>(), "Create an empty Laplacian")
        .def("size", &Laplacian::size, "Return the size of the Laplacian matrix")
        .def("max_dimension", &Laplacian::maxDimension, "Return the maximum simplex dimension")
        .def("get_laplacian", &Laplacian::getLaplacian, py::arg("dimension"),
             "Return the full Laplacian matrix for a given dimension")
        .def("get_up_laplacian", &Laplacian::getUpLaplacian, py::arg("dimension"),
             "Return the up Laplacian for a given dimension")
        .def("get_down_laplacian", &Laplacian::getDownLaplacian, py::arg("dimension"),
             "Return the down Laplacian for a given dimension")
        .def("get_hodge_laplacian", &Laplacian::getHodgeLaplacian, py::arg("dimension"),
             "Return the Hodge Laplacian for a given dimension")
        .def("eigenvalues", &Laplacian::eigenvalues, py::arg("dimension"), py::arg("k") = none,
             "Compute eigenvalues for a given dimension")
        .def("eigenvectors", &Laplacian::eigenvectors, py::arg("dimension"), py::arg("k") = none,
             "Compute eigenvectors for a given dimension")
        .def("spectrum", &Laplacian::spectrum, py::arg("dimension"), "Return the full spectrum for a given dimension")
        .def("compute_embedding", &Laplacian::computeEmbedding, py::arg("dimension"), py::arg("target_dim") = two,
             "Compute a spectral embedding for a given dimension")
        .def("compute_diffusion_map", &Laplacian::computeDiffusionMap, py::arg("target_dim") = two,
             "Compute a diffusion map embedding")
        .def("heat_kernel", &Laplacian::heatKernel, py::arg("dimension"), py::arg("t"),
             "Compute the heat kernel for a given dimension and time")
        .def("heat_flow", &Laplacian::heatFlow, py::arg("initial"), py::arg("dimension"), py::arg("t"),
             "Compute the heat flow of an initial state")
        .def("compute_spectral_gap", &Laplacian::computeSpectralGap, py::arg("dimension"),
             "Compute the spectral gap for a given dimension")
        .def("compute_cheeger_constants", &Laplacian::computeCheegerConstants,
             "Compute Cheeger constants for all dimensions")
        .def("compute_morse_index", &Laplacian::computeMorseIndex, py::arg("dimension"),
             "Compute the Morse index for a given dimension");

    // Unlike Laplacian, DiracOperator has no per-dimension methods: only eigenvalues and
    // eigenvectors take an argument, k, defaulting to 0 through the same shared constant, and
    // every other method takes nothing beyond the operator itself.
    py::class_<DiracOperator>(m, "DiracOperator")
        .def(py::init<>(), "Create an empty Dirac operator")
        .def("get_dirac", &DiracOperator::getDirac, "Return the Dirac matrix")
        .def("get_dirac_squared", &DiracOperator::getDiracSquared, "Return the squared Dirac matrix")
        .def("eigenvalues", &DiracOperator::eigenvalues, py::arg("k") = none,
             "Compute eigenvalues of the Dirac operator")
        .def("eigenvectors", &DiracOperator::eigenvectors, py::arg("k") = none,
             "Compute eigenvectors of the Dirac operator")
        .def("get_spinor_laplacian", &DiracOperator::getSpinorLaplacian, "Return the spinor Laplacian")
        .def("get_chirality_operator", &DiracOperator::getChiralityOperator, "Return the chirality operator")
        .def("compute_atiyah_singer_index", &DiracOperator::computeAtiyahSingerIndex,
             "Compute the Atiyah-Singer index")
        .def("compute_analytical_index", &DiracOperator::computeAnalyticalIndex, "Compute the analytical index")
        .def("compute_topological_index", &DiracOperator::computeTopologicalIndex, "Compute the topological index");
}

}  // namespace trelk::bindings
