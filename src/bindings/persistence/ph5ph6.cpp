#include "bindings/persistence/ph5ph6.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bindings/common/record_binding.hpp"
#include "bindings/persistence/adapters.hpp"
#include "persistence/ph5ph6/ph5ph6_engine.hpp"

namespace py = pybind11;

namespace trelk::bindings {

namespace {

using Engine = persistence::PH5PH6Engine<std::vector<double>, double>;
using Config = Engine::Config;
using Metrics = Engine::ComputationMetrics;
using EngineMethod = std::optional<Engine::Entries> (Engine::*)(const Engine::Rows&, std::uint64_t);

// The points converted as the persistence functions convert them
// (points_to_buffer: same checks and errors), one vector per row.
Engine::Rows rows_from_python(py::handle points) {
    const PointBuffer buffer = points_to_buffer(points);
    Engine::Rows rows(buffer.rows);
    for (std::size_t i = 0; i < buffer.rows; ++i) {
        const double* row = buffer.data + i * buffer.cols;
        rows[i].assign(row, row + buffer.cols);
    }
    return rows;
}

// max_dimension before the points; a run without result raises RuntimeError
// with the last recorded message.
py::list run_engine_method(Engine& engine, py::handle points, std::uint64_t max_dimension, EngineMethod method) {
    Engine::checkMaxDimension(max_dimension);
    const std::optional<Engine::Entries> entries = (engine.*method)(rows_from_python(points), max_dimension);
    if (!entries) {
        std::string message = engine.getLastError();
        if (message.empty() || message == "No errors recorded") message = "PH5/PH6 persistence computation failed";
        throw std::runtime_error(message);
    }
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

    py::class_<Engine> engine(m, "PH5PH6Engine");
    engine.def(py::init<const Config&>(), py::arg("config") = Config());

    const std::pair<const char*, EngineMethod> compute_methods[] = {
        {"compute_persistence_cohomology", &Engine::computePersistenceCohomology},
        {"compute_persistence_compressed_witness", &Engine::computePersistenceCompressedWitness},
        {"compute_persistence_block_sparse", &Engine::computePersistenceBlockSparse},
        {"compute_persistence_hybrid", &Engine::computePersistenceHybrid},
    };
    for (const auto& [name, method] : compute_methods) {
        engine.def(
            name,
            [method](Engine& self, py::object points, std::uint64_t max_dimension) {
                return run_engine_method(self, points, max_dimension, method);
            },
            py::arg("points"), py::arg("max_dimension"));
    }
    engine.def("get_computation_metrics", &Engine::getComputationMetrics)
        .def("has_errors", &Engine::hasErrors)
        .def("get_last_error", &Engine::getLastError)
        .def(
            "validate_deterministic_result",
            [](Engine& self, py::object points, std::uint64_t max_dimension) {
                Engine::checkMaxDimension(max_dimension);
                return self.validateDeterministicResult(rows_from_python(points), max_dimension);
            },
            py::arg("points"), py::arg("max_dimension"))
        .def(
            "run_stability_test",
            [](Engine& self, py::object points, std::uint64_t max_dimension, std::uint64_t num_runs) {
                Engine::checkStabilityTestArguments(max_dimension, num_runs);
                return self.runStabilityTest(rows_from_python(points), max_dimension, num_runs);
            },
            py::arg("points"), py::arg("max_dimension"), py::arg("num_runs") = 10);
}

}  // namespace trelk::bindings
