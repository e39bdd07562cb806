// Submodule compression: the compression configuration, the compression result
// with its text form, and the placeholder PCA compressor.
#include "bindings/analytics/submodules.hpp"
#include "bindings/common/record_binding.hpp"
#include "compression/compression_config.hpp"
#include "compression/compression_result.hpp"
#include "compression/pca_compression.hpp"

namespace py = pybind11;

namespace trelk::bindings {

// Binds the configuration and result records before PCACompression, whose constructor default and
// compress result use them.
void registerCompression(py::module_& m) {
    using compression::CompressionConfig;
    using compression::CompressionResult;
    using compression::PCACompression;

    // All six CompressionConfig fields are read-write, so a config can be adjusted in Python
    // before being passed to PCACompression.
    bindRecord<CompressionConfig>(m, "CompressionConfig")
        .def_readwrite("compression_method", &CompressionConfig::compression_method)
        .def_readwrite("pca_components", &CompressionConfig::pca_components)
        .def_readwrite("pca_variance_retained", &CompressionConfig::pca_variance_retained)
        .def_readwrite("enable_gpu_acceleration", &CompressionConfig::enable_gpu_acceleration)
        .def_readwrite("target_compression_ratio", &CompressionConfig::target_compression_ratio)
        .def_readwrite("quality_threshold", &CompressionConfig::quality_threshold);

    // Unlike the cache records, every CompressionResult field is writable too. __repr__ is routed
    // to compression::toString, so repr() and the interactive prompt show that function's text
    // instead of pybind11's default object form.
    bindRecord<CompressionResult>(m, "CompressionResult")
        .def_readwrite("original_size", &CompressionResult::original_size)
        .def_readwrite("compressed_size", &CompressionResult::compressed_size)
        .def_readwrite("compression_ratio", &CompressionResult::compression_ratio)
        .def_readwrite("quality_score", &CompressionResult::quality_score)
        .def_readwrite("compression_time_ms", &CompressionResult::compression_time_ms)
        .def_readwrite("compressed_data", &CompressionResult::compressed_data)
        .def("__repr__", &compression::toString);

    // The default config argument is built from CompressionConfig() once, when this function runs,
    // and stored by pybind11; calls that omit config all start from that stored value.
    // PCACompression uses the default pybind11 holder, so its Python object alone owns it.
    py::class_<PCACompression>(m, "PCACompression")
        .def(py::init<const CompressionConfig&>(), py::arg("config") = CompressionConfig(),
             "Create a PCACompression with the given configuration")
        .def("train", &PCACompression::train, py::arg("data"), "Train the PCA model on a data set")
        .def("compress", &PCACompression::compress, py::arg("data"), "Compress a data vector; returns CompressionResult")
        .def("decompress", &PCACompression::decompress, py::arg("data"), "Decompress a data vector")
        .def("compute_quality_score", &PCACompression::computeQualityScore, py::arg("original"),
             py::arg("decompressed"), "Compute a quality score comparing original and decompressed data");
}

}  // namespace trelk::bindings
