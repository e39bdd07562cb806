// Submodule sheaf.morphism: sparse restriction maps, their float pool, the
// batched applier, the chain composer and the asynchronous queue (whose tasks
// can be queued from native code only).
#include "bindings/analytics/submodules.hpp"
#include "bindings/common/record_binding.hpp"
#include "sheaf/morphism/async_morphism_queue.hpp"
#include "sheaf/morphism/batched_morphism_computer.hpp"
#include "sheaf/morphism/morphism_composition_optimizer.hpp"
#include "sheaf/morphism/morphism_memory_pool.hpp"
#include "sheaf/morphism/sparse_morphism.hpp"

namespace py = pybind11;

namespace trelk::bindings {

void registerMorphism(py::module_& m) {
    using namespace trelk::sheaf::morphism;

    bindRecord<SparseMorphism>(m, "SparseMorphism")
        .def_readwrite("from_dim", &SparseMorphism::from_dim)
        .def_readwrite("to_dim", &SparseMorphism::to_dim)
        .def_readwrite("row_ptr", &SparseMorphism::row_ptr)
        .def_readwrite("col_idx", &SparseMorphism::col_idx)
        .def_readwrite("values", &SparseMorphism::values)
        .def(
            "apply",
            [](const SparseMorphism& self, const std::vector<float>& input) {
                std::vector<float> output;
                self.apply(input, output);
                return output;
            },
            py::arg("input"), "Apply the morphism to an input vector")
        .def(
            "apply_simd",
            [](const SparseMorphism& self, const std::vector<float>& input) {
                self.validateInput(input.size());
                std::vector<float> output(static_cast<std::size_t>(self.to_dim));
                // An empty input is passed as a null pointer, which only a
                // morphism without rows accepts.
                self.applySIMD(input.empty() ? nullptr : input.data(), output.data());
                return output;
            },
            py::arg("input"), "Apply the morphism using SIMD instructions");

    py::class_<MorphismMemoryPool>(m, "MorphismMemoryPool")
        .def(py::init<std::size_t>(), py::arg("initial_size") = std::size_t{1048576}, "Create a morphism memory pool")
        .def(
            "allocate_morphism",
            [](MorphismMemoryPool& self, int nnz) {
                // The first float of the block; an empty block (which may start
                // at the end of the pool) has none, and reads as 0.0 like every
                // float of a pool that only Python uses.
                const float* block = self.allocateMorphism(nnz);
                return nnz == 0 ? 0.0f : *block;
            },
            py::arg("nnz"), "Allocate memory for a morphism with the given number of non-zeros")
        .def("reset", &MorphismMemoryPool::reset, "Reset the pool, freeing all allocations");

    py::class_<BatchedMorphismComputer>(m, "BatchedMorphismComputer")
        .def(py::init<int>(), py::arg("cache_block_size") = 256, "Create a batched morphism computer")
        .def("add_morphism", &BatchedMorphismComputer::addMorphism, py::arg("from_stalk"), py::arg("to_stalk"),
             py::arg("morphism"), "Register a morphism between two stalks")
        .def(
            "compute_batch",
            [](const BatchedMorphismComputer& self, const std::vector<int>& stalk_order,
               const std::vector<std::vector<float>>& stalk_data) {
                std::vector<std::vector<float>> out;
                self.computeBatch(stalk_order, stalk_data, out);
                return out;
            },
            py::arg("stalk_order"), py::arg("stalk_data"), "Compute a batch of morphism applications");

    py::class_<MorphismCompositionOptimizer>(m, "MorphismCompositionOptimizer")
        .def(py::init<>(), "Create a morphism composition optimizer")
        .def("register_chain", &MorphismCompositionOptimizer::registerChain, py::arg("stalk_chain"),
             "Register a stalk chain for composition optimization")
        .def("add_morphism", &MorphismCompositionOptimizer::addMorphism, py::arg("from"), py::arg("to"),
             py::arg("morphism"), "Add a morphism to the optimizer")
        .def("get_composed", &MorphismCompositionOptimizer::getComposed, py::arg("from"), py::arg("to"),
             "Get the composed morphism between two stalks");

    // Workers never enter the interpreter, so stop joins them with the
    // interpreter lock held.
    py::class_<AsyncMorphismQueue>(m, "AsyncMorphismQueue")
        .def(py::init<>(), "Create an async morphism queue")
        .def("start", &AsyncMorphismQueue::start, py::arg("num_workers") = 2, "Start worker threads")
        .def("stop", &AsyncMorphismQueue::stop, "Stop worker threads");
}

}  // namespace trelk::bindings
