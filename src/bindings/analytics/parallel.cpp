// Submodule sheaf.parallel: stalks, the parallel sheaf builder, stalk
// arithmetic, the spatial hash of stalk positions and the builder benchmark.
// Point is registered by the sheaf submodule, created before this one.
#include "bindings/analytics/submodules.hpp"
#include "bindings/common/record_binding.hpp"
#include "sheaf/parallel/parallel_sheaf_builder.hpp"
#include "sheaf/parallel/sheaf_parallel_benchmark.hpp"
#include "sheaf/parallel/stalk_data.hpp"
#include "sheaf/parallel/stalk_operations.hpp"
#include "sheaf/parallel/stalk_spatial_hash.hpp"

namespace py = pybind11;

namespace trelk::bindings {

// The config record is bound before ParallelSheafBuilder because the builder's constructor takes
// it. pybind11 writes a Python class name into a signature only for types already registered when
// the def runs.
void registerParallel(py::module_& m) {
    using namespace trelk::sheaf::parallel;
    using BuilderConfig = ParallelSheafBuilder::SheafConfig;

    // Python sees stalk_id as id, while dimension and data keep their names. Both constructor
    // arguments default to 0, so StalkData() from Python is stalk 0 with dimension 0, and
    // StalkData(7, 16) is stalk 7 with dimension 16.
    py::class_<StalkData>(m, "StalkData")
        .def(py::init<int, int>(), py::arg("stalk_id") = 0, py::arg("stalk_dim") = 0,
             "Create stalk data with given ID and dimension")
        .def_readwrite("id", &StalkData::stalk_id)
        .def_readwrite("dimension", &StalkData::dimension)
        .def_readwrite("data", &StalkData::data);

    // The builder's nested SheafConfig type appears in Python under the flat name
    // ParallelSheafConfig. Its four fields are plain read-write attributes, set before the record
    // is passed to the builder.
    bindRecord<BuilderConfig>(m, "ParallelSheafConfig")
        .def_readwrite("num_stalks", &BuilderConfig::num_stalks)
        .def_readwrite("stalk_dimension", &BuilderConfig::stalk_dimension)
        .def_readwrite("use_simd", &BuilderConfig::use_simd)
        .def_readwrite("num_threads", &BuilderConfig::num_threads);

    // build and get_stalks take no arguments, so the config given at construction is the only
    // input Python supplies to the builder.
    py::class_<ParallelSheafBuilder>(m, "ParallelSheafBuilder")
        .def(py::init<const BuilderConfig&>(), py::arg("config"), "Create a parallel sheaf builder")
        .def("build", &ParallelSheafBuilder::build, "Build the sheaf in parallel")
        .def("get_stalks", &ParallelSheafBuilder::getStalks, "Get the constructed stalk data");

    // Static methods only: no constructor. The result stalks are the caller's
    // objects, changed in place.
    py::class_<SIMDStalkOperations>(m, "SIMDStalkOperations")
        .def_static("add_stalks", &SIMDStalkOperations::addStalks, py::arg("a"), py::arg("b"), py::arg("result"),
                    "Add two stalks element-wise")
        .def_static("scale_stalk", &SIMDStalkOperations::scaleStalk, py::arg("stalk"), py::arg("scalar"),
                    py::arg("result"), "Scale a stalk by a scalar")
        .def_static("dot_product", &SIMDStalkOperations::dotProduct, py::arg("a"), py::arg("b"),
                    "Compute dot product of two stalks")
        .def_static(
            "normalize_stalk", [](StalkData& stalk) { SIMDStalkOperations::normalizeStalk(stalk); },
            py::arg("stalk"), "Normalize a stalk to unit length");

    // Only a cell size is needed to construct the hash, 1.0 by default. Stalks enter one at a time
    // through insert_stalk, with an id and a position chosen by the caller, and get_nearby_stalks
    // answers for a position.
    py::class_<StalkSpatialHash>(m, "StalkSpatialHash")
        .def(py::init<float>(), py::arg("cell_size") = 1.0f, "Create a spatial hash for stalk positions")
        .def("insert_stalk", &StalkSpatialHash::insertStalk, py::arg("stalk_id"), py::arg("position"),
             "Insert a stalk position into the hash")
        .def("get_nearby_stalks", &StalkSpatialHash::getNearbyStalks, py::arg("position"),
             "Get stalk IDs near a position");

    // The eight read-write fields are three timings in milliseconds (sequential, parallel, SIMD),
    // two speedups (parallel and SIMD), and the three sizes of the run.
    bindRecord<SheafParallelBenchmark>(m, "SheafParallelBenchmark")
        .def_readwrite("sequential_time_ms", &SheafParallelBenchmark::sequential_time_ms)
        .def_readwrite("parallel_time_ms", &SheafParallelBenchmark::parallel_time_ms)
        .def_readwrite("simd_time_ms", &SheafParallelBenchmark::simd_time_ms)
        .def_readwrite("speedup_parallel", &SheafParallelBenchmark::speedup_parallel)
        .def_readwrite("speedup_simd", &SheafParallelBenchmark::speedup_simd)
        .def_readwrite("num_stalks", &SheafParallelBenchmark::num_stalks)
        .def_readwrite("stalk_dim", &SheafParallelBenchmark::stalk_dim)
        .def_readwrite("num_threads", &SheafParallelBenchmark::num_threads);

    // The three arguments share their names with the record's num_stalks, stalk_dim and
    // num_threads fields. All three are required, and none has a default.
    m.def("benchmark_parallel_sheaf", &benchmarkParallelSheaf, py::arg("num_stalks"), py::arg("stalk_dim"),
          py::arg("num_threads"), "Benchmark parallel vs sequential sheaf construction");
}

}  // namespace trelk::bindings
