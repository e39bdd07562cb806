#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

// Little-endian, packed byte forms of integers and IEEE 754 floats, whatever the
// host: the byte formats of the system (serializer envelopes, artifact blocks,
// the compact summary, diagram files, contract bytes) are written and read
// through these helpers only. Floats travel as the bit pattern of their
// same-width unsigned integer.
namespace trelk::core {

template <typename T>
concept LittleEndianValue = (std::integral<T> && !std::same_as<T, bool>) || std::same_as<T, float> ||
                            std::same_as<T, double>;

namespace detail {

template <typename T>
struct BitsOf {
    using type = std::make_unsigned_t<T>;
};
template <>
struct BitsOf<float> {
    using type = std::uint32_t;
};
template <>
struct BitsOf<double> {
    using type = std::uint64_t;
};

template <typename T>
using LittleEndianBits = typename BitsOf<T>::type;

}  // namespace detail

// Writes value into the sizeof(T) bytes at out, least significant byte first.
template <LittleEndianValue T>
void storeLittleEndian(std::uint8_t* out, T value) {
    const auto bits = std::bit_cast<detail::LittleEndianBits<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Reads a T from the sizeof(T) bytes at in, least significant byte first.
template <LittleEndianValue T>
T loadLittleEndian(const std::uint8_t* in) {
    detail::LittleEndianBits<T> bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<decltype(bits)>(in[i]) << (8 * i);
    return std::bit_cast<T>(bits);
}

// Appends value to out, least significant byte first.
template <LittleEndianValue T>
void appendLittleEndian(std::vector<std::uint8_t>& out, T value) {
    const std::size_t at = out.size();
    out.resize(at + sizeof(T));
    storeLittleEndian(out.data() + at, value);
}

// Reads consecutive fields from a byte range and never past its end: every
// read reports whether the whole field was present, and a failed read leaves
// the output and the position unchanged.
class LittleEndianReader {
public:
    LittleEndianReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    explicit LittleEndianReader(const std::vector<std::uint8_t>& bytes)
        : LittleEndianReader(bytes.data(), bytes.size()) {}

    template <LittleEndianValue T>
    bool read(T& out) {
        if (remaining() < sizeof(T)) return false;
        out = loadLittleEndian<T>(data_ + pos_);
        pos_ += sizeof(T);
        return true;
    }

    // Copies the next n bytes to out.
    bool readBytes(void* out, std::size_t n) {
        if (remaining() < n) return false;
        if (n != 0) std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }

    bool skip(std::size_t n) {
        if (remaining() < n) return false;
        pos_ += n;
        return true;
    }

    std::size_t remaining() const { return size_ - pos_; }
    const std::uint8_t* current() const { return data_ + pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace trelk::core
