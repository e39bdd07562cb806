// Submodule batching: the batch configuration record and the micro-batch
// processor.
#include "batching/batch_config.hpp"
#include "batching/micro_batch_processor.hpp"
#include "bindings/analytics/submodules.hpp"
#include "bindings/common/record_binding.hpp"

namespace py = pybind11;

namespace trelk::bindings {

// Adds BatchConfig and MicroBatchProcessor to the module it is given; both are bound directly
// here, with no other registration steps in between.
void registerBatching(py::module_& m) {
    using batching::BatchConfig;
    using batching::MicroBatchProcessor;

    // Every BatchConfig field is bound with def_readwrite, so Python can both read and assign each
    // of the six fields by its snake_case name.
    bindRecord<BatchConfig>(m, "BatchConfig")
        .def_readwrite("max_batch_size", &BatchConfig::max_batch_size)
        .def_readwrite("max_wait_time_ms", &BatchConfig::max_wait_time_ms)
        .def_readwrite("min_batch_size", &BatchConfig::min_batch_size)
        .def_readwrite("num_batch_threads", &BatchConfig::num_batch_threads)
        .def_readwrite("max_queue_size", &BatchConfig::max_queue_size)
        .def_readwrite("enable_zero_copy", &BatchConfig::enable_zero_copy);

    // Bound with the default pybind11 holder, so the Python object alone owns the processor.
    // Calling MicroBatchProcessor() is the same as MicroBatchProcessor(32, 128). processed,
    // batches_completed and pending have no setter, so assigning to them raises AttributeError.
    py::class_<MicroBatchProcessor>(m, "MicroBatchProcessor")
        .def(py::init<std::uint64_t, std::uint64_t>(), py::arg("batch_size") = 32, py::arg("max_pending") = 128)
        .def("submit", &MicroBatchProcessor::submit, py::arg("input"), "Submit a data vector for processing")
        .def("flush_batch", &MicroBatchProcessor::flushBatch, "Flush the current pending batch")
        .def_property_readonly("processed", &MicroBatchProcessor::processed)
        .def_property_readonly("batches_completed", &MicroBatchProcessor::batchesCompleted)
        .def_property_readonly("pending", &MicroBatchProcessor::pending)
        .def("set_batch_size", &MicroBatchProcessor::setBatchSize, py::arg("batch_size"), "Set the batch size");
}

}  // namespace trelk::bindings
