// NPY images, read from memory and from a file.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "fuzz_target.hpp"
#include "io/npy_array.hpp"
#include "sample_arrays.hpp"

namespace {

using namespace trelk::io;

struct Outcome {
    NpyArray array;
    std::string error;  // what() of the exception, empty when the image was read
};

template <typename Load>
Outcome attempt(Load load) {
    Outcome outcome;
    try {
        outcome.array = load();
    } catch (const std::exception& e) {
        outcome.error = e.what();
        if (outcome.error.empty()) outcome.error = "<empty message>";
    }
    return outcome;
}

bool sameArray(const NpyArray& a, const NpyArray& b) {
    return a.header.dtype == b.header.dtype && a.header.shape == b.header.shape &&
           a.header.fortran_order == b.header.fortran_order && a.data == b.data;
}

// A memory-backed file that every input is written to, read back by path.
const std::string& imageFile(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("npy", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    TRELK_FUZZ_REQUIRE(fd >= 0 && ::ftruncate(fd, 0) == 0);
    TRELK_FUZZ_REQUIRE(size == 0 || ::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    return path;
}

// The elements as sorted element-sized strings: copying into row-major order
// only moves whole elements.
std::vector<std::string> sortedElements(const std::uint8_t* bytes, std::size_t size, std::size_t element) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at + element <= size; at += element) {
        out.emplace_back(reinterpret_cast<const char*>(bytes + at), element);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void readNpy(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const Outcome memory = attempt([&] { return loadNpyFromMemory(bytes); });
    const Outcome file = attempt([&] { return loadNpy(imageFile(data, size)); });
    // Both loaders share the parse: same array or same refusal.
    TRELK_FUZZ_REQUIRE(memory.error == file.error);
    if (!memory.error.empty()) return;
    TRELK_FUZZ_REQUIRE(sameArray(memory.array, file.array));

    const NpyArray& array = memory.array;
    std::size_t expected = 0;
    TRELK_FUZZ_REQUIRE(npyDataSize(array.header, expected) && expected == array.data.size());

    // Written as version 1.0 and read again, the array is the same.
    const Outcome again = attempt([&] { return loadNpyFromMemory(saveNpyToMemory(array)); });
    TRELK_FUZZ_REQUIRE(again.error.empty() && sameArray(again.array, array));

    // The header changed after the read, as Python may change it: whatever the
    // writer accepts reads back as the array now stands.
    NpyArray changed = array;
    changed.header.shape.push_back(1 + size % 3);
    std::vector<std::uint8_t> rewritten;
    try {
        rewritten = saveNpyToMemory(changed);
    } catch (const std::exception&) {
        rewritten.clear();  // refused: a shape that no longer matches the bytes
    }
    if (!rewritten.empty()) {
        const Outcome reread = attempt([&] { return loadNpyFromMemory(rewritten); });
        TRELK_FUZZ_REQUIRE(reread.error.empty() && sameArray(reread.array, changed));
    }

    std::vector<std::uint8_t> row_major(array.data.size());
    copyNpyRowMajor(array, row_major.data());
    const std::size_t element = npyDtypeSize(array.header.dtype);
    TRELK_FUZZ_REQUIRE(sortedElements(row_major.data(), row_major.size(), element) ==
                       sortedElements(array.data.data(), array.data.size(), element));
}

std::vector<trelk::fuzz::Seed> writtenImages() { return trelk::fuzz::writtenArrays(saveNpyToMemory); }

}  // namespace

TRELK_FUZZ_TARGET(npy_array, readNpy, writtenImages);
