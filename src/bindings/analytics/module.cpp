// Entry point of trelk_extras: the module docstring and the 17 submodules, each
// filled right after it is created, in this fixed order; then every definition
// goes under the rules of call_boundary.hpp. The module loads in the main
// interpreter only (module_entry.hpp).
#include "bindings/analytics/submodules.hpp"
#include "bindings/common/call_boundary.hpp"
#include "bindings/common/module_entry.hpp"

namespace py = pybind11;
namespace tb = trelk::bindings;

// PYBIND11_MODULE pastes PyInit_ onto the module name to name its entry function. This macro turns
// that name into trelk_extras_binding_entry, and the #undef afterwards frees the real init name
// for the macro at the end of the file.
#define PyInit_trelk_extras trelk_extras_binding_entry
PYBIND11_MODULE(trelk_extras, m) {
    m.doc() = "Trelk extras: NPY I/O, thread affinity, SIMD NN operations";

    // Each submodule is created and filled at once, so a register call can rely on classes that
    // the calls above it have already bound.
    auto npy = m.def_submodule("npy", "NPY file format I/O (loadNpy / saveNpy)");
    tb::registerNpy(npy);
    auto threading = m.def_submodule("threading", "CPU topology detection and thread-pinning utilities");
    tb::registerThreading(threading);
    auto simd_nn = m.def_submodule("simd_nn", "SIMD-accelerated neural network primitives");
    tb::registerSimdNn(simd_nn);
    auto batching = m.def_submodule("batching", "Micro-batch processing utilities");
    tb::registerBatching(batching);
    auto cache = m.def_submodule("cache", "Feature caching with LRU eviction");
    tb::registerCache(cache);
    auto filtration = m.def_submodule("filtration", "SIMD-accelerated filtration operations");
    tb::registerFiltration(filtration);
    auto anomaly = m.def_submodule("anomaly", "Topological anomaly and drift detection");
    tb::registerAnomaly(anomaly);
    auto error = m.def_submodule("error", "Error handling: circuit breaker, retry, observability");
    tb::registerError(error);
    auto memory = m.def_submodule("memory", "Low-level memory management: pools, allocators, tracking");
    tb::registerMemory(memory);
    auto spectral = m.def_submodule("spectral", "Spectral analysis: Laplacian, Dirac, persistent Laplacian");
    tb::registerSpectral(spectral);

    // sheaf is registered before its three children because the parallel submodule relies on
    // Point, which registerSheaf binds. The children hang off sheaf, not m, so Python reaches them
    // as trelk_extras.sheaf.parallel, trelk_extras.sheaf.gpu and trelk_extras.sheaf.morphism.
    auto sheaf = m.def_submodule("sheaf", "Sheaf theory: engine, hardware detection, parallel/morphism ops");
    tb::registerSheaf(sheaf);
    auto parallel = sheaf.def_submodule("parallel", "Parallel sheaf construction and SIMD stalk ops");
    tb::registerParallel(parallel);
    auto gpu = sheaf.def_submodule("gpu", "GPU-accelerated sheaf operations");
    tb::registerGpu(gpu);
    auto morphism = sheaf.def_submodule("morphism", "Morphism operations and optimization");
    tb::registerMorphism(morphism);

    auto compression = m.def_submodule("compression", "Compression: PCA, quantize, config");
    tb::registerCompression(compression);
    auto algorithms = m.def_submodule("algorithms", "Distance metrics, KNN, persistence vectorization");
    tb::registerAlgorithms(algorithms);
    auto serialization = m.def_submodule(
        "serialization", "Schema versioning, serialization formats, PH5/PH6 artifact support");
    tb::registerSerialization(serialization);

    // It runs after the last registration, so every definition of all 17 submodules, the nested
    // ones included, exists when it is applied. New submodules belong above this call.
    tb::guardCalls(m);
}
#undef PyInit_trelk_extras
// It receives the module name and the renamed entry function. Per the header comment, this is
// where loading is limited to the main interpreter.
TRELK_MAIN_INTERPRETER_MODULE(trelk_extras, trelk_extras_binding_entry)
