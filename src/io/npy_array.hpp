#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// NPY arrays (the numpy array file format): little-endian elements of six
// types, carried as raw bytes. Files of format versions 1.0, 2.0 and 3.0 are
// read; version 1.0 is written.
namespace trelk::io {

enum class NpyDataType : std::uint8_t {
    FLOAT32 = 0,
    FLOAT64 = 1,
    INT32 = 2,
    INT64 = 3,
    UINT32 = 4,
    UINT64 = 5,
};

struct NpyHeader {
    NpyDataType dtype = NpyDataType::FLOAT64;
    std::vector<std::size_t> shape;  // outermost first; empty for a zero-dimensional array of one element
    bool fortran_order = false;
};

// The element bytes exactly as they stand in the file (byte and element order
// untouched). The loaders make data match the header; both fields are plain
// and may be changed afterwards.
struct NpyArray {
    NpyHeader header;
    std::vector<std::uint8_t> data;
};

// "<f4", "<f8", "<i4", "<i8", "<u4", "<u8"; any other value gives "<f8".
std::string npyDtypeToString(NpyDataType dtype);
// The inverse for exactly those six strings; big-endian forms and anything
// else throw std::runtime_error.
NpyDataType npyDtypeFromString(const std::string& s);
// 4 or 8; 8 for any value outside the enumeration.
std::size_t npyDtypeSize(NpyDataType dtype);

// The byte count of the elements the header describes (0 when a dimension is
// 0); false when it does not fit in size_t.
bool npyDataSize(const NpyHeader& header, std::size_t& bytes);

// Parses a whole NPY image; bytes after the elements are ignored.
NpyArray loadNpyFromMemory(const std::vector<std::uint8_t>& buffer);
// Builds a version 1.0 image: preamble, header text padded so that the
// elements start at a multiple of 64, then every byte of data. Data whose size
// is not the byte count the header describes throws std::invalid_argument
// naming both sizes: such an image could not be read back.
std::vector<std::uint8_t> saveNpyToMemory(const NpyArray& array);

// Writes saveNpyToMemory(array) to path (created or truncated). Throws
// std::invalid_argument as saveNpyToMemory does, before the path is opened;
// std::runtime_error when the file cannot be opened or written.
void saveNpy(const std::string& path, const NpyArray& array);
// The same image from a header and element bytes held elsewhere.
void saveNpy(const std::string& path, const NpyHeader& header, const void* data, std::size_t size);
// Reads a regular file and parses it like loadNpyFromMemory; the elements are
// read straight into the result.
NpyArray loadNpy(const std::string& path);

// Where the elements of a file go once its header is known: a destination
// receives the header and the byte count and returns memory for that many
// bytes, which then receive the elements in file order.
using NpyDestination = std::function<void*(const NpyHeader& header, std::size_t bytes)>;
// loadNpy with the elements read straight into the destination's memory;
// returns the header.
NpyHeader loadNpyInto(const std::string& path, const NpyDestination& destination);

// Throws std::runtime_error unless the header describes float64 elements
// and data_bytes matches its shape.
void requireNpyFloat64(const NpyHeader& header, std::size_t data_bytes);
// Copies the elements into out in row-major order, rearranging Fortran-ordered
// data; out holds data.size() bytes. Throws std::runtime_error when the byte
// count of data does not match the shape.
void copyNpyRowMajor(const NpyArray& array, void* out);

}  // namespace trelk::io
