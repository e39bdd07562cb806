// Submodule sheaf: the sheaf engine with its configuration and result, the
// hardware report and the stalk position record.
#include <string>

#include "bindings/analytics/submodules.hpp"
#include "bindings/common/record_binding.hpp"
#include "core/error/error_text.hpp"
#include "sheaf/point.hpp"
#include "sheaf/sheaf_engine.hpp"
#include "sheaf/sheaf_hardware.hpp"

namespace py = pybind11;

namespace trelk::bindings {

// Registers the records and the hardware detector before SheafEngine, because pybind11 converts
// the SheafConfig() default of the engine constructor into a Python object when that .def runs,
// which fails at import if SheafConfig is not yet registered.
void registerSheaf(py::module_& m) {
    using namespace trelk::sheaf;
    using error::text::formatFixed;

    // Each def_readwrite exposes a field as a Python property that reads and writes the C++ object
    // directly, so a config edited in Python carries its values into the engine constructor.
    bindRecord<SheafConfig>(m, "SheafConfig")
        .def_readwrite("num_stalks", &SheafConfig::num_stalks)
        .def_readwrite("stalk_dimension", &SheafConfig::stalk_dimension)
        .def_readwrite("use_parallel", &SheafConfig::use_parallel)
        .def_readwrite("use_simd", &SheafConfig::use_simd)
        .def_readwrite("num_threads", &SheafConfig::num_threads)
        .def_readwrite("gpu_batch_size", &SheafConfig::gpu_batch_size)
        .def_readwrite("use_memory_pool", &SheafConfig::use_memory_pool)
        .def_readwrite("memory_pool_size", &SheafConfig::memory_pool_size);

    bindRecord<SheafResult>(m, "SheafResult")
        .def_readwrite("cohomology", &SheafResult::cohomology)
        .def_readwrite("computation_time_ms", &SheafResult::computation_time_ms)
        .def_readwrite("success", &SheafResult::success);

    bindRecord<SheafHardwareInfo>(m, "SheafHardwareInfo")
        .def_readwrite("has_gpu", &SheafHardwareInfo::has_gpu)
        .def_readwrite("has_avx512", &SheafHardwareInfo::has_avx512)
        .def_readwrite("has_avx2", &SheafHardwareInfo::has_avx2)
        .def_readwrite("num_cores", &SheafHardwareInfo::num_cores)
        .def("__repr__", [](const SheafHardwareInfo& info) {
            // The bool flags go through int{} to print as 0 or 1; for example gpu true, avx512
            // false, avx2 true and 8 cores give SheafHardwareInfo(gpu=1, avx512=0, avx2=1,
            // cores=8).
            return "SheafHardwareInfo(gpu=" + std::to_string(int{info.has_gpu}) +
                   ", avx512=" + std::to_string(int{info.has_avx512}) +
                   ", avx2=" + std::to_string(int{info.has_avx2}) +
                   ", cores=" + std::to_string(info.num_cores) + ")";
        });

    // Bound without a wrapper; its SheafHardwareInfo result converts to Python through the record
    // registered just above.
    m.def("detect_sheaf_hardware", &detectSheafHardware,
          "Detect available hardware acceleration for sheaf operations");

    bindRecord<Point>(m, "Point")
        .def_readwrite("x", &Point::x)
        .def_readwrite("y", &Point::y)
        .def_readwrite("z", &Point::z)
        .def("__repr__", [](const Point& p) {
            // Each coordinate goes through the shared formatFixed helper, so Point reprs use the
            // same number format as other users of that helper.
            return "Point(" + formatFixed(p.x) + ", " + formatFixed(p.y) + ", " + formatFixed(p.z) + ")";
        });

    // Omitting config builds the engine from a default-constructed SheafConfig.
    py::class_<SheafEngine>(m, "SheafEngine")
        .def(py::init<const SheafConfig&>(), py::arg("config") = SheafConfig(),
             "Create a SheafEngine with the given configuration")
        .def("build_sheaf", &SheafEngine::buildSheaf, py::arg("stalk_positions"), py::arg("stalk_dimensions"),
             "Build a sheaf from stalk positions and dimensions")
        .def("compute_cohomology", &SheafEngine::computeCohomology, py::arg("cocycle"),
             "Compute sheaf cohomology from a cocycle")
        .def(
            "apply_morphism",
            [](const SheafEngine& engine, int from_stalk, int to_stalk, const std::vector<float>& input) {
                // The native method fills an out-parameter, so the wrapper supplies an empty
                // vector and returns whatever applyMorphism leaves in it, giving Python a plain
                // return value; stalk indices pass through here unchecked.
                std::vector<float> output;
                engine.applyMorphism(from_stalk, to_stalk, input, output);
                return output;
            },
            py::arg("from_stalk"), py::arg("to_stalk"), py::arg("input"),
            "Apply a morphism from one stalk to another, returns output");
}

}  // namespace trelk::bindings
