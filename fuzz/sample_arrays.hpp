#pragma once

// Arrays the NPY targets write as their seed inputs: every element type,
// vectors, matrices, a scalar, an empty array and Fortran order.

#include <string>
#include <utility>
#include <vector>

#include "fuzz_target.hpp"
#include "io/npy_array.hpp"

namespace trelk::fuzz {

// Seeds named after each array, from write(array) as bytes.
template <typename Write>
std::vector<Seed> writtenArrays(Write write) {
    using io::NpyDataType;
    auto array = [](NpyDataType dtype, std::vector<std::size_t> shape, bool fortran) {
        io::NpyArray a;
        a.header = {dtype, std::move(shape), fortran};
        std::size_t bytes = 0;
        io::npyDataSize(a.header, bytes);
        a.data.resize(bytes);
        for (std::size_t i = 0; i < bytes; ++i) a.data[i] = static_cast<std::uint8_t>(i * 37 + 11);
        return a;
    };
    const std::vector<std::pair<std::string, io::NpyArray>> arrays = {
        {"f8_3x4", array(NpyDataType::FLOAT64, {3, 4}, false)},
        {"f4_2x3x2_fortran", array(NpyDataType::FLOAT32, {2, 3, 2}, true)},
        {"i8_vector", array(NpyDataType::INT64, {5}, false)},
        {"u4_scalar", array(NpyDataType::UINT32, {}, false)},
        {"i4_empty", array(NpyDataType::INT32, {0, 7}, false)},
        {"u8_4x1_fortran", array(NpyDataType::UINT64, {4, 1}, true)},
    };
    return seedsWrittenBy(arrays, write);
}

}  // namespace trelk::fuzz
