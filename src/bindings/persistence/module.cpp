// Entry point of pytrelk_internal. The binding layer's multi-phase module
// machinery supplies the interpreter-version check, the module cache and the
// "initialization failed" chaining; this body runs once per interpreter and
// registers the Python surface in its fixed order, then puts every definition
// under the rules of call_boundary.hpp. The module loads in the main
// interpreter only (module_entry.hpp).
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "bindings/common/call_boundary.hpp"
#include "bindings/common/enum_binding.hpp"
#include "bindings/common/module_entry.hpp"
#include "bindings/common/object_reference.hpp"
#include "bindings/common/pybind.hpp"
#include "bindings/common/record_binding.hpp"
#include "bindings/persistence/adapters.hpp"
#include "bindings/persistence/determinism_exports.hpp"
#include "bindings/persistence/ph5ph6.hpp"

namespace py = pybind11;
namespace tb = trelk::bindings;
namespace tp = trelk::persistence;

#define PyInit_pytrelk_internal pytrelk_internal_binding_entry
PYBIND11_MODULE(pytrelk_internal, m) {
    m.doc() = "Trelk persistence bindings";
    // Asks any GPU BLAS the process may load for deterministic workspaces.
    (void)::setenv("CUBLAS_WORKSPACE_CONFIG", ":4096:8", 1);

    tb::bindEnum<tp::PersistenceMode>(m, "PersistenceMode",
                                      {{"EXACT", tp::PersistenceMode::EXACT}, {"APPROX", tp::PersistenceMode::APPROX}});
    tb::bindEnum<tp::PersistenceBackend>(
        m, "PersistenceBackend",
        {{"CPU_EXACT", tp::PersistenceBackend::CPU_EXACT},
         {"CPU_ADAPTIVE_ACCELERATION", tp::PersistenceBackend::CPU_ADAPTIVE_ACCELERATION},
         {"CUDA_HYBRID", tp::PersistenceBackend::CUDA_HYBRID}});

    tb::bindRecord<tp::PersistenceOptions>(m, "PersistenceOptions")
        .def_readwrite("mode", &tp::PersistenceOptions::mode)
        .def_readwrite("backend", &tp::PersistenceOptions::backend)
        .def_readwrite("max_dim", &tp::PersistenceOptions::max_dim)
        .def_readwrite("max_radius", &tp::PersistenceOptions::max_radius)
        .def_readwrite("threads", &tp::PersistenceOptions::threads)
        .def_readwrite("error_tolerance", &tp::PersistenceOptions::error_tolerance);

    using tp::vietoris_rips::FrontEndVariant;
    const std::pair<const char*, FrontEndVariant> point_cloud_functions[] = {
        {"compute_persistence", FrontEndVariant::Plain},
        {"compute_persistence_ph4", FrontEndVariant::Ph4},
        {"compute_persistence_ph5", FrontEndVariant::Ph5},
        {"compute_persistence_ph6", FrontEndVariant::Ph6},
        {"compute_persistence_cohomology", FrontEndVariant::Cohomology},
    };
    // None for options raises RuntimeError (object_reference.hpp).
    for (const auto& [name, variant] : point_cloud_functions) {
        m.def(
            name,
            [variant](py::object points, const tp::PersistenceOptions* options) {
                return tb::run_persistence(points, tb::requireObject(options, "options"), variant);
            },
            py::arg("points"), py::arg("options") = tp::PersistenceOptions());
    }
    m.def(
        "update_persistence",
        [](const py::iterable& events, const tp::PersistenceOptions* options) {
            return tb::update_persistence(events, tb::requireObject(options, "options"));
        },
        py::arg("events"), py::arg("options") = tp::PersistenceOptions());

    tb::registerPh5Ph6(m);

    // Positional only: registered without an argument name.
    m.def(
        "determinism_seed", [](std::uint64_t seed) { trelk::determinism::tls_seed = seed; },
        "Set the thread-local RNG seed for deterministic reproducibility");

    tb::guardCalls(m);
}
#undef PyInit_pytrelk_internal
TRELK_MAIN_INTERPRETER_MODULE(pytrelk_internal, pytrelk_internal_binding_entry)
