// NPY header texts far longer than the fuzzer's own inputs: the input, without
// its line breaks, is repeated to 4 MiB and read as the header text of a
// version 2.0 image. The parse must take time linear in the text: a linear
// parse reads this in milliseconds, a quadratic one takes longer than
// libFuzzer's -timeout, which reports the input.

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "fuzz_target.hpp"
#include "io/npy_array.hpp"
#include "sample_arrays.hpp"

namespace {

using namespace trelk::io;

constexpr std::size_t kTextLength = std::size_t{4} << 20;
constexpr std::size_t kPreamble = 12;  // magic, version 2.0, 32-bit header length

void readLongHeader(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> unit(data, data + size);
    std::erase(unit, '\n');
    if (unit.empty()) return;

    std::vector<std::uint8_t> image{0x93, 'N', 'U', 'M', 'P', 'Y', 2, 0};
    const auto length = static_cast<std::uint32_t>(kTextLength + 1);
    for (int i = 0; i < 4; ++i) image.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    image.resize(kPreamble + kTextLength + 1);
    std::uint8_t* text = image.data() + kPreamble;
    // The unit, then the text so far appended to itself until it is full.
    std::size_t filled = std::min(unit.size(), kTextLength);
    std::memcpy(text, unit.data(), filled);
    while (filled < kTextLength) {
        const std::size_t add = std::min(filled, kTextLength - filled);
        std::memcpy(text + filled, text, add);
        filled += add;
    }
    text[kTextLength] = '\n';

    try {
        loadNpyFromMemory(image);
    } catch (const std::exception&) {
        // A refusal is as good as an array here: only time and memory count.
    }
}

// The header texts the writer makes, without the preamble, the final line
// break and the elements.
std::vector<trelk::fuzz::Seed> writtenHeaderTexts() {
    return trelk::fuzz::writtenArrays([](const NpyArray& array) {
        const std::vector<std::uint8_t> image = saveNpyToMemory(array);
        const std::size_t length = image[8] | (std::size_t{image[9]} << 8);
        return std::vector<std::uint8_t>(image.begin() + 10, image.begin() + 10 + length - 1);
    });
}

}  // namespace

TRELK_FUZZ_TARGET(npy_long_header, readLongHeader, writtenHeaderTexts);
