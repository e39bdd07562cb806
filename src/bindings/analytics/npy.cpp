/*
 * Binds .npy support for Python: the dtype enum, header and array records, loaders and savers that
 * work on files or in-memory bytes, and conversion to and from numpy float64 arrays. NpyArray
 * holds a header and raw bytes. The numpy paths first check the header with requireNpyFloat64,
 * then build an array of the header's shape and put the elements into it. Loading a file straight
 * to numpy has loadNpyInto ask a callback for the destination buffer, so row-major data lands in
 * the new array directly. Only multi-dimensional Fortran-ordered data takes a detour through an
 * NpyArray.
 */
#include <string>
#include <vector>

#include "bindings/analytics/submodules.hpp"
#include "bindings/common/enum_binding.hpp"
#include "bindings/common/numpy_arrays.hpp"
#include "bindings/common/record_binding.hpp"
#include "io/npy_array.hpp"

namespace py = pybind11;

namespace trelk::bindings {

namespace {

using io::NpyArray;
using io::NpyDataType;
using io::NpyHeader;

// Copies the header's shape into py::ssize_t, the index type the numpy array constructors take. An
// empty shape yields a zero-dimensional array of one element.
std::vector<py::ssize_t> dimensions(const NpyHeader& header) {
    return {header.shape.begin(), header.shape.end()};
}

// A new row-major float64 array of the header's shape holding the elements.
py::array_t<double> toNumpy(const NpyArray& array) {
    // The check runs against the byte count before anything is allocated, so an unsuitable array
    // raises before the numpy array exists.
    io::requireNpyFloat64(array.header, array.data.size());
    py::array_t<double> out(dimensions(array.header));
    // The elements are written in row-major order whatever the stored order, which lets the
    // Fortran branch of loadToNumpy reuse this function.
    io::copyNpyRowMajor(array, out.mutable_data());
    return out;
}

// The same from a file, with row-major elements read straight into the new
// array; Fortran-ordered ones are rearranged on the way.
py::array_t<double> loadToNumpy(const std::string& path) {
    py::array_t<double> out;
    NpyArray fortran;
    // loadNpyInto calls this lambda with the parsed header and the payload size, then reads the
    // payload into the pointer the lambda returns.
    io::loadNpyInto(path, [&](const NpyHeader& header, std::size_t bytes) -> void* {
        io::requireNpyFloat64(header, bytes);
        // The Fortran flag changes element order only with two or more dimensions, so a 0-D or 1-D
        // Fortran file has the row-major layout and takes the direct path. A (2, 3) Fortran file,
        // by contrast, is buffered raw in fortran and rearranged afterwards.
        if (header.fortran_order && header.shape.size() > 1) {
            // Copying the header sets fortran.header.fortran_order to true on this branch only,
            // and the return statement uses that flag to tell the two paths apart.
            fortran.header = header;
            fortran.data.resize(bytes);
            return fortran.data.data();
        }
        // The output array is created inside the callback, once the shape is known, and its buffer
        // goes back to the loader to fill.
        out = py::array_t<double>(dimensions(header));
        return out.mutable_data();
    });
    return fortran.header.fortran_order ? toNumpy(fortran) : out;
}

// A shape of {3, 4} gives "shape=(3, 4)"; a one-dimensional shape {5} prints as "(5)", with no
// trailing comma.
std::string headerRepr(const NpyHeader& h) {
    std::string text = "NpyHeader(dtype=" + io::npyDtypeToString(h.dtype) + ", shape=(";
    for (std::size_t i = 0; i < h.shape.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(h.shape[i]);
    }
    return text + "), fortran_order=" + (h.fortran_order ? "True" : "False") + ")";
}

}  // namespace

void registerNpy(py::module_& m) {
    bindEnum<NpyDataType>(m, "NpyDataType",
                          {{"FLOAT32", NpyDataType::FLOAT32},
                           {"FLOAT64", NpyDataType::FLOAT64},
                           {"INT32", NpyDataType::INT32},
                           {"INT64", NpyDataType::INT64},
                           {"UINT32", NpyDataType::UINT32},
                           {"UINT64", NpyDataType::UINT64}});

    bindRecord<NpyHeader>(m, "NpyHeader")
        .def_readwrite("dtype", &NpyHeader::dtype)
        .def_readwrite("shape", &NpyHeader::shape)
        .def_readwrite("fortran_order", &NpyHeader::fortran_order)
        .def("__repr__", &headerRepr);

    // header is read-only from Python. Each access to data builds a new bytes object holding a
    // copy of the raw payload, so every read of a large array pays for a full copy.
    bindRecord<NpyArray>(m, "NpyArray")
        .def_readonly("header", &NpyArray::header)
        .def_property_readonly("data",
                               [](const NpyArray& a) {
                                   return py::bytes(reinterpret_cast<const char*>(a.data.data()),
                                                    a.data.size());
                               })
        .def("to_numpy", &toNumpy, "Convert a Float64 NPY array to a numpy ndarray")
        .def("__repr__", [](const NpyArray& a) {
            // Reports the payload size under the shape= label: a 3 × 4 float64 array prints
            // "NpyArray(shape=96 bytes)".
            return "NpyArray(shape=" + std::to_string(a.data.size()) + " bytes)";
        });

    m.def("load_npy", &io::loadNpy, py::arg("path"), "Load a .npy file from disk, returns an NpyArray");
    // saveNpy is overloaded, and overload_cast picks the (path, NpyArray) form. save_numpy_to_npy
    // below uses the (path, header, data, bytes) form.
    m.def("save_npy", py::overload_cast<const std::string&, const NpyArray&>(&io::saveNpy), py::arg("path"),
          py::arg("array"), "Save an NpyArray to a .npy file on disk");
    m.def("load_npy_from_memory", &io::loadNpyFromMemory, py::arg("buffer"),
          "Load an NpyArray from raw bytes in memory");
    m.def("save_npy_to_memory", &io::saveNpyToMemory, py::arg("array"), "Save an NpyArray to raw bytes in memory");
    // Unlike load_npy followed by to_numpy, this path skips the intermediate NpyArray for
    // row-major files.
    m.def("load_npy_to_numpy", &loadToNumpy, py::arg("path"),
          "Load a .npy file and convert to a numpy ndarray (Float64 only)");
    m.def(
        "save_numpy_to_npy",
        [](const std::string& path, const DoubleArray& array) {
            // The header is a default one with only the shape filled in, so dtype and
            // fortran_order keep NpyHeader's defaults. Then nbytes bytes are written from data()
            // as the array holds them, for example 96 for a (3, 4) array of doubles.
            NpyHeader header;
            header.shape.assign(array.shape(), array.shape() + array.ndim());
            io::saveNpy(path, header, array.data(), static_cast<std::size_t>(array.nbytes()));
        },
        py::arg("path"), py::arg("array"), "Save a numpy ndarray to a .npy file");
    m.def("dtype_to_string", &io::npyDtypeToString, py::arg("dtype"),
          "Convert an NpyDataType to its NPY format string (e.g. '<f8')");
    m.def("dtype_from_string", &io::npyDtypeFromString, py::arg("s"), "Parse an NPY format string to an NpyDataType");
    m.def("dtype_size", &io::npyDtypeSize, py::arg("dtype"), "Return the byte size of an NpyDataType");
}

}  // namespace trelk::bindings
