#pragma once

#include <cstddef>

namespace trelk::core {

// A non-owning view of a contiguous array: the first element and the element
// count (elements, not bytes). A point cloud travels as a view plus its point
// dimension; point i occupies elements i*dimension .. i*dimension + dimension - 1.
template <typename T>
struct BufferView {
    T* data = nullptr;
    std::size_t size = 0;

    constexpr bool empty() const noexcept { return size == 0; }
    constexpr T* begin() const noexcept { return data; }
    constexpr T* end() const noexcept { return data + size; }
    constexpr T& operator[](std::size_t i) const noexcept { return data[i]; }
};

}  // namespace trelk::core
