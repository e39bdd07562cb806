// Submodule sheaf.gpu: the accelerator benchmark record, which no operation
// fills.
#include "bindings/analytics/submodules.hpp"
#include "bindings/common/record_binding.hpp"
#include "sheaf/gpu/sheaf_gpu_benchmark.hpp"

namespace py = pybind11;

namespace trelk::bindings {

void registerGpu(py::module_& m) {
    using trelk::sheaf::gpu::SheafGPUBenchmark;
    // bindRecord supplies the Python class, and the chained calls add the five fields as plain
    // read-write attributes: two timings in milliseconds, a speedup, and the stalk count and size.
    // Nothing in this file computes them.
    bindRecord<SheafGPUBenchmark>(m, "SheafGPUBenchmark")
        .def_readwrite("cpu_time_ms", &SheafGPUBenchmark::cpu_time_ms)
        .def_readwrite("gpu_time_ms", &SheafGPUBenchmark::gpu_time_ms)
        .def_readwrite("speedup", &SheafGPUBenchmark::speedup)
        .def_readwrite("num_stalks", &SheafGPUBenchmark::num_stalks)
        .def_readwrite("stalk_dim", &SheafGPUBenchmark::stalk_dim);
}

}  // namespace trelk::bindings
