/*
 * Exposes the PH5/PH6 engine to Python as a config record, a read-only metrics class and an engine
 * class. Each compute, validation and stability method checks its scalar arguments before it
 * converts the points. It then hands the engine a row-major view of the converted buffer. That
 * buffer lives in a local for the whole engine call, so the view never outlives the memory it
 * points into. Compute results come back as a list of ([k0, k1], lifetime) tuples, and a failed
 * computation raises RuntimeError with the engine's last error text or a fixed fallback.
 */
#include "bindings/persistence/ph5ph6.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bindings/common/object_reference.hpp"
#include "bindings/common/record_binding.hpp"
#include "bindings/persistence/adapters.hpp"
#include "persistence/ph5ph6/ph5ph6_engine.hpp"

namespace py = pybind11;

namespace trelk::bindings {

namespace {

using Engine = persistence::PH5PH6Engine<std::vector<double>, double>;
using Config = Engine::Config;
using Metrics = Engine::ComputationMetrics;
using PointRows = Engine::PointRows;

// The rows of points converted and checked as the persistence functions do
// (points_to_buffer: same checks and errors); `buffer` keeps their memory.
PointRows rows_of(const PointBuffer& buffer) {
    // The cloud was already checked by points_to_buffer, and its data lives in buffer.array, so
    // the returned rows are usable only while buffer lives.
    const persistence::vietoris_rips::PointCloud& cloud = buffer.cloud;
    // A (5, 3) array, for example, gives 5 rows of 3 coordinates each.
    return PointRows{cloud.points().data, cloud.size(), cloud.dimension()};
}

// max_dimension before the points; a run without result raises RuntimeError
// with the last recorded message.
py::list run_engine_method(Engine& engine, py::handle points, std::uint64_t max_dimension, Engine::Method method) {
    // This is checked first, so a bad max_dimension raises its own error before any conversion,
    // even when the points would also fail.
    Engine::checkMaxDimension(max_dimension);
    const PointBuffer buffer = points_to_buffer(points);
    // buffer stays alive through this call because the engine reads the rows in place.
    const std::optional<Engine::Entries> entries = engine.computeRowMajor(method, rows_of(buffer), max_dimension);
    if (!entries) {
        std::string message = engine.getLastError();
        // An empty message or the engine's no-error placeholder would tell the caller nothing, so
        // a fixed text replaces both.
        if (message.empty() || message == "No errors recorded") message = "PH5/PH6 persistence computation failed";
        throw std::runtime_error(message);
    }
    // The list is presized and filled by index. Each entry becomes a tuple of a two-element list
    // key, as Python ints, and the lifetime.
    py::list out(entries->size());
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const Engine::Entry& entry = (*entries)[i];
        py::list key(2);
        key[0] = py::int_(entry.key[0]);
        key[1] = py::int_(entry.key[1]);
        out[i] = py::make_tuple(std::move(key), entry.lifetime);
    }
    return out;
}

}  // namespace

void registerPh5Ph6(py::module_& m) {
    // Config is a record with read-write fields, so Python can build one, set its fields and pass
    // it to the engine constructor.
    bindRecord<Config>(m, "PH5PH6Config")
        .def_readwrite("numerical_tolerance", &Config::numerical_tolerance)
        .def_readwrite("max_iterations", &Config::max_iterations)
        .def_readwrite("validate_results", &Config::validate_results)
        .def_readwrite("require_bitwise_reproducibility", &Config::require_bitwise_reproducibility)
        .def_readwrite("enable_checksum_validation", &Config::enable_checksum_validation)
        .def_readwrite("computation_id", &Config::computation_id);

    // Instances come only from get_computation_metrics.
    py::class_<Metrics>(m, "PH5PH6Metrics")
        .def_readonly("computation_time_ms", &Metrics::computation_time_ms)
        .def_readonly("peak_memory_bytes", &Metrics::peak_memory_bytes)
        .def_readonly("original_simplices", &Metrics::original_simplices)
        .def_readonly("final_simplices", &Metrics::final_simplices)
        .def_readonly("compression_ratio", &Metrics::compression_ratio)
        .def_readonly("quality_score", &Metrics::quality_score)
        .def_readonly("passed_stability_checks", &Metrics::passed_stability_checks)
        .def_readonly("numerical_errors", &Metrics::numerical_errors)
        .def_readonly("checksum_validation_passed", &Metrics::checksum_validation_passed);

    // The engine class is kept in a local so the loop and the chained definitions below can add
    // methods to it.
    py::class_<Engine> engine(m, "PH5PH6Engine");
    // None for config raises RuntimeError (object_reference.hpp).
    engine.def(py::init([](const Config* config) { return std::make_unique<Engine>(requireObject(config, "config")); }),
               py::arg("config") = Config());

    // Each name is bound to run_engine_method with its Method captured by value, so all four share
    // argument names, check order and error texts.
    const std::pair<const char*, Engine::Method> compute_methods[] = {
        {"compute_persistence_cohomology", Engine::Method::Cohomology},
        {"compute_persistence_compressed_witness", Engine::Method::CompressedWitness},
        {"compute_persistence_block_sparse", Engine::Method::BlockSparse},
        {"compute_persistence_hybrid", Engine::Method::Hybrid},
    };
    for (const auto& [name, method] : compute_methods) {
        engine.def(
            name,
            [method](Engine& self, py::object points, std::uint64_t max_dimension) {
                return run_engine_method(self, points, max_dimension, method);
            },
            py::arg("points"), py::arg("max_dimension"));
    }
    // These three are bound directly to the engine's member functions, with no argument
    // conversion.
    engine.def("get_computation_metrics", &Engine::getComputationMetrics)
        .def("has_errors", &Engine::hasErrors)
        .def("get_last_error", &Engine::getLastError)
        .def(
            "validate_deterministic_result",
            [](Engine& self, py::object points, std::uint64_t max_dimension) {
                // The order is the same as in run_engine_method: max_dimension, then points.
                Engine::checkMaxDimension(max_dimension);
                const PointBuffer buffer = points_to_buffer(points);
                return self.validateDeterministicResultRowMajor(rows_of(buffer), max_dimension);
            },
            py::arg("points"), py::arg("max_dimension"))
        .def(
            "run_stability_test",
            [](Engine& self, py::object points, std::uint64_t max_dimension, std::uint64_t num_runs) {
                // Both max_dimension and num_runs are checked before the points are converted, and
                // num_runs defaults to 10.
                Engine::checkStabilityTestArguments(max_dimension, num_runs);
                const PointBuffer buffer = points_to_buffer(points);
                return self.runStabilityTestRowMajor(rows_of(buffer), max_dimension, num_runs);
            },
            py::arg("points"), py::arg("max_dimension"), py::arg("num_runs") = 10);
}

}  // namespace trelk::bindings
