/*
 * Tests the NPY reader and writer: loadNpyFromMemory, loadNpy and loadNpyInto parse the preamble,
 * the header dictionary text and the data bytes; saveNpyToMemory and saveNpy write them;
 * copyNpyRowMajor and requireNpyFloat64 check and convert the data. Inputs are built by image,
 * which lays out magic, version, little-endian header length, text and counting data bytes, and by
 * header, which formats a dictionary in the writer's key order. Errors are checked by exact
 * message and often by exception type, so the tests pin both the parsing rules and the wording.
 */
#include "io/npy_array.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/test_support.hpp"
#include "io/io_test_support.hpp"

namespace {

using namespace trelk::io;
using trelk::testing::errorText;
using Bytes = std::vector<std::uint8_t>;

// An NPY image with the given header text (a newline is not added) and data.
Bytes image(const std::string& text, std::size_t data_bytes, std::uint8_t major = 1) {
    // Magic byte 0x93 and "NUMPY", then the major version and a zero minor version.
    Bytes out{0x93, 'N', 'U', 'M', 'P', 'Y', major, 0};
    const std::size_t len = text.size();
    // Version 1 stores the header length in two little-endian bytes, e.g. 118 gives 0x76 then
    // 0x00; other majors add two more bytes for a 32-bit length.
    out.push_back(static_cast<std::uint8_t>(len));
    out.push_back(static_cast<std::uint8_t>(len >> 8));
    if (major != 1) {
        out.push_back(static_cast<std::uint8_t>(len >> 16));
        out.push_back(static_cast<std::uint8_t>(len >> 24));
    }
    out.insert(out.end(), text.begin(), text.end());
    // Data bytes count 0, 1, 2, ... wrapping at 256, so tests can tell which bytes were returned.
    for (std::size_t i = 0; i < data_bytes; ++i) out.push_back(static_cast<std::uint8_t>(i));
    return out;
}

std::string header(const std::string& descr, const std::string& shape, const std::string& fortran = "False") {
    // The dictionary ends with a trailing comma and a newline, as in the writer's output.
    return "{'descr': " + descr + ", 'fortran_order': " + fortran + ", 'shape': " + shape + ", }\n";
}

TEST(NpyHeaderText, KeysAnywhereShapesTrimmedAndDefaults) {
    struct Case {
        std::string text;
        NpyDataType dtype;
        std::vector<std::size_t> shape;
        bool fortran;
    };
    // Missing keys default to float64, a scalar shape and row-major order; only the word True sets
    // Fortran order, so 1 reads as false; the text is read only up to its first newline.
    const Case cases[] = {
        {header("'<i8'", "(2, 3)"), NpyDataType::INT64, {2, 3}, false},
        {header("'<f4'", "( 7 , 2 )"), NpyDataType::FLOAT32, {7, 2}, false},
        {header("'<u4'", "(7,2)"), NpyDataType::UINT32, {7, 2}, false},
        {header("'<u8'", "(7, 2,)"), NpyDataType::UINT64, {7, 2}, false},
        {header("'<i4'", "(7L, 2)"), NpyDataType::INT32, {7, 2}, false},  // digits up to the letter
        {header("'<f8'", "()"), NpyDataType::FLOAT64, {}, false},
        {header("'<f8'", "(5,)", "True"), NpyDataType::FLOAT64, {5}, true},
        {"{'shape':(4,),'fortran_order':True,'descr':'<i4'}\n", NpyDataType::INT32, {4}, true},
        {"{'descr': '<i4'}\n", NpyDataType::INT32, {}, false},          // no shape: one element
        {"{'shape': (3,)}\n", NpyDataType::FLOAT64, {3}, false},        // no descr: float64
        {"{'fortran_order': 1, 'shape': (1,)}\n", NpyDataType::FLOAT64, {1}, false},
        {"{'shape': (3,)}\n{'shape': (9,)}", NpyDataType::FLOAT64, {3}, false},  // cut at the newline
        // A shape whose parenthesis does not close on its line is passed over
        // for the next 'shape' key; without one the array is a scalar.
        {"{'shape': (\r'shape': (\r'shape': (2, 3)}\n", NpyDataType::FLOAT64, {2, 3}, false},
        {"{'shape': (1,\r), 'shape': (4,)}\n", NpyDataType::FLOAT64, {4}, false},
        {"{'shape': (2, 'shape': (\r3)}\n", NpyDataType::FLOAT64, {}, false},
        {"{'shape': (2, 'shape': (3,\n)}", NpyDataType::FLOAT64, {}, false},
    };
    for (const Case& c : cases) {
        // The image starts with no data and then gets exactly the bytes the expected header needs,
        // e.g. '<i8' with (2, 3) gets 48 bytes and a scalar float64 gets 8.
        Bytes bytes = image(c.text, 0);
        const NpyHeader probe{c.dtype, c.shape, c.fortran};
        std::size_t data = 0;
        ASSERT_TRUE(npyDataSize(probe, data));
        bytes.resize(bytes.size() + data);
        const NpyArray a = loadNpyFromMemory(bytes);
        EXPECT_EQ(a.header.dtype, c.dtype) << c.text;
        EXPECT_EQ(a.header.shape, c.shape) << c.text;
        EXPECT_EQ(a.header.fortran_order, c.fortran) << c.text;
        EXPECT_EQ(a.data.size(), data) << c.text;
    }
}

TEST(NpyHeaderText, LongHeadersParseWithoutRecursion) {
    // 20000 dimensions of extent 1 fill a 60 KiB header.
    std::string shape = "(";
    // 20000 entries of "1, " take 60000 bytes, which still fits the 16-bit length of version 1;
    // all extents are 1, so the data is one float64.
    for (int i = 0; i < 20000; ++i) shape += "1, ";
    shape += ")";
    const NpyArray a = loadNpyFromMemory(image(header("'<f8'", shape), 8));
    EXPECT_EQ(a.header.shape, std::vector<std::size_t>(20000, 1));
    EXPECT_EQ(a.data.size(), 8u);
}

TEST(NpyHeaderText, RefusedHeaders) {
    struct Case {
        std::string text;
        std::string message;
    };
    // (4294967296, 4294967296) is 2^64 elements and (2305843009213693952,) is 2^61 elements times
    // 8 bytes, so both overflow; (3,) needs 24 bytes but each image carries 16.
    const Case cases[] = {
        {header("'>f8'", "(1,)"), "Big-endian NPY files are not supported"},
        {header("'>u4'", "(1,)"), "Big-endian NPY files are not supported"},
        {header("'|b1'", "(1,)"), "Unknown NPY dtype: |b1"},
        {header("'<f2'", "(1,)"), "Unknown NPY dtype: <f2"},
        {header("[('a', '<i4'), ('b', '<f8')]", "(2,)"), "Unknown NPY dtype: [('a', '<i4'), ('b', '<f8')]"},
        {header("''", "(2,)"), "Unknown NPY dtype: ''"},
        // Element or byte counts beyond 64 bits; "-1" reads as 2^64 - 1.
        {header("'<f8'", "(-1,)"), "NPY data size exceeds buffer size"},
        {header("'<f8'", "(4294967296, 4294967296)"), "NPY data size exceeds buffer size"},
        {header("'<f8'", "(2305843009213693952,)"), "NPY data size exceeds buffer size"},
        {header("'<f8'", "(3,)"), "NPY data size exceeds buffer size"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorText<std::runtime_error>([&] { loadNpyFromMemory(image(c.text, 16)); }), c.message) << c.text;
    }
    // A non-numeric extent throws std::invalid_argument and a 20-digit extent beyond 64 bits
    // throws std::out_of_range, not the runtime_error the other cases expect.
    EXPECT_THROW(loadNpyFromMemory(image(header("'<f8'", "(abc,)"), 0)), std::invalid_argument);
    EXPECT_THROW(loadNpyFromMemory(image(header("'<f8'", "(99999999999999999999,)"), 0)), std::out_of_range);
    // Header text with no newline, including empty text, is refused with std::length_error.
    EXPECT_THROW(loadNpyFromMemory(image("{'descr': '<f8', 'shape': (1,)}", 8)), std::length_error);
    EXPECT_THROW(loadNpyFromMemory(image("", 0)), std::length_error);
}

TEST(NpyImage, PreambleDataLengthAndVersions) {
    const std::string text = header("'<i8'", "(2, 3)");
    const Bytes exact = image(text, 48);
    // 2 x 3 int64 elements need 48 bytes, the last 48 bytes of the image.
    EXPECT_EQ(loadNpyFromMemory(exact).data, Bytes(exact.end() - 48, exact.end()));
    Bytes longer = image(text, 50);
    EXPECT_EQ(loadNpyFromMemory(longer).data.size(), 48u);  // bytes after the data are ignored

    // Versions 2 and 3 carry a 32-bit header length.
    for (const std::uint8_t major : {2, 3}) {
        const NpyArray a = loadNpyFromMemory(image(text, 48, major));
        EXPECT_EQ(a.header.shape, (std::vector<std::size_t>{2, 3}));
        EXPECT_EQ(a.data, Bytes(exact.end() - 48, exact.end()));
    }

    struct Case {
        Bytes bytes;
        std::string message;
    };
    // Byte 1 is the 'N' of the magic, byte 6 the major version, byte 9 the high byte of the 16-bit
    // length, so 0x7f makes the length at least 32512, beyond the buffer.
    Bytes bad_magic = exact;
    bad_magic[1] = 'n';
    Bytes version4 = exact;
    version4[6] = 4;
    Bytes long_header = exact;
    long_header[9] = 0x7f;
    const Bytes version2 = image(text, 0, 2);
    // Nine bytes cannot hold the 10-byte version 1 preamble; eleven hold it but not the header
    // text; version 2 needs a 12-byte preamble, so eleven are too few.
    const Case cases[] = {
        {image(text, 47), "NPY data size exceeds buffer size"},
        {Bytes(exact.begin(), exact.begin() + 9), "NPY buffer too small for header"},
        {Bytes(exact.begin(), exact.begin() + 11), "NPY header length exceeds buffer size"},
        {Bytes(version2.begin(), version2.begin() + 11), "NPY buffer too small for header"},
        {bad_magic, "Invalid NPY magic number"},
        {version4, "Unsupported NPY version: 4.0"},
        {long_header, "NPY header length exceeds buffer size"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorText<std::runtime_error>([&] { loadNpyFromMemory(c.bytes); }), c.message);
    }
}

TEST(NpyImage, WriterPadsTheHeaderToSixtyFourBytes) {
    NpyArray a;
    a.header.shape = {5};
    a.data.assign(40, 7);
    const Bytes bytes = saveNpyToMemory(a);
    // The 57-character dictionary, 60 spaces and a newline make 118 bytes; with the 10-byte
    // preamble the header ends at 128, a multiple of 64, followed by 5 float64 values in 40 bytes.
    ASSERT_EQ(bytes.size(), 128u + 40u);
    EXPECT_EQ(bytes[8] | (bytes[9] << 8), 118);
    const std::string text(bytes.begin() + 10, bytes.begin() + 128);
    EXPECT_EQ(text, "{'descr': '<f8', 'fortran_order': False, 'shape': (5,), }" + std::string(60, ' ') + "\n");
    const NpyArray back = loadNpyFromMemory(bytes);
    EXPECT_EQ(back.header.shape, a.header.shape);
    EXPECT_EQ(back.data, a.data);

    // A scalar, a 3 x 4 array and 30 dimensions of extent 1; the 3 x 4 case needs 48 bytes of
    // uint32, the others one 4-byte element.
    for (const auto& shape : {std::vector<std::size_t>{}, std::vector<std::size_t>{3, 4},
                              std::vector<std::size_t>(30, 1)}) {
        NpyArray b;
        b.header = {NpyDataType::UINT32, shape, true};
        b.data.assign(shape.size() == 2 ? 48 : 4, 1);
        const Bytes out = saveNpyToMemory(b);
        // Header end is the 10-byte preamble plus the stored length; it must fall on a multiple of
        // 64 and end with the newline.
        const std::size_t header_end = 10 + (out[8] | (out[9] << 8));
        EXPECT_EQ(header_end % 64, 0u);
        EXPECT_EQ(out[header_end - 1], '\n');
        const NpyArray c = loadNpyFromMemory(out);
        EXPECT_EQ(c.header.shape, shape);
        EXPECT_TRUE(c.header.fortran_order);
        EXPECT_EQ(c.header.dtype, NpyDataType::UINT32);
    }

    NpyArray wide;
    // 30000 entries of "1, " are 90000 bytes, past 65535, and the writer throws std::length_error.
    wide.header.shape.assign(30000, 1);  // the header text no longer fits 16 bits
    EXPECT_THROW(saveNpyToMemory(wide), std::length_error);
}

TEST(NpyArrayData, FortranOrderIsRearrangedIntoRowMajor) {
    // Element (i, j, k) of a 2 x 3 x 4 array, stored first index fastest.
    for (const NpyDataType dtype : {NpyDataType::INT32, NpyDataType::FLOAT64}) {
        const std::size_t size = npyDtypeSize(dtype);
        const std::size_t d0 = 2, d1 = 3, d2 = 4;
        NpyArray a;
        a.header = {dtype, {d0, d1, d2}, true};
        a.data.resize(d0 * d1 * d2 * size);
        std::vector<std::uint8_t> expected(a.data.size());
        for (std::size_t i = 0; i < d0; ++i) {
            for (std::size_t j = 0; j < d1; ++j) {
                for (std::size_t k = 0; k < d2; ++k) {
                    // Fortran order puts the first index fastest, row-major the last; e.g. (1, 0,
                    // 0) is at Fortran index 1 and row-major index 12.
                    const std::size_t fortran = i + d0 * (j + d1 * k);
                    const std::size_t row_major = (i * d1 + j) * d2 + k;
                    for (std::size_t b = 0; b < size; ++b) {
                        // Each byte encodes its row-major index and byte position, so any
                        // misplaced element or byte shows up in the comparison.
                        const auto value = static_cast<std::uint8_t>(row_major * 8 + b);
                        a.data[fortran * size + b] = value;
                        expected[row_major * size + b] = value;
                    }
                }
            }
        }
        std::vector<std::uint8_t> out(a.data.size());
        copyNpyRowMajor(a, out.data());
        EXPECT_EQ(out, expected);

        // With fortran_order false the bytes are copied unchanged.
        a.header.fortran_order = false;
        copyNpyRowMajor(a, out.data());
        EXPECT_EQ(out, a.data);
    }
}

TEST(NpyArrayData, ConversionChecksTypeAndLength) {
    NpyHeader h;
    h.shape = {2, 2};
    // 2 x 2 float64 elements need exactly 32 bytes.
    EXPECT_NO_THROW(requireNpyFloat64(h, 32));
    h.dtype = NpyDataType::INT32;
    EXPECT_EQ(errorText<std::runtime_error>([&] { requireNpyFloat64(h, 16); }),
              "Only Float64 NPY arrays can be converted to numpy arrays; use .data for raw bytes");
    h.dtype = NpyDataType::FLOAT64;
    EXPECT_EQ(errorText<std::runtime_error>([&] { requireNpyFloat64(h, 48); }), "NPY data size does not match shape");
    // 2^62 x 4 elements is 2^64, which overflows and must still raise std::runtime_error.
    h.shape = {std::size_t{1} << 62, 4};
    EXPECT_THROW(requireNpyFloat64(h, 0), std::runtime_error);

    NpyArray a;
    a.header.shape = {2, 3};
    a.data.assign(32, 0);
    std::vector<std::uint8_t> out(48);
    // The shape needs 6 x 8 = 48 bytes but the data holds 32, so the copy is refused before
    // writing into out.
    EXPECT_EQ(errorText<std::runtime_error>([&] { copyNpyRowMajor(a, out.data()); }),
              "NPY data size does not match shape");
}

TEST(NpyFile, ElementsGoStraightToTheDestination) {
    trelk::testing::TempDir dir;
    NpyArray a;
    a.header = {NpyDataType::INT32, {2, 3}, true};
    a.data.resize(24);
    std::iota(a.data.begin(), a.data.end(), 0);
    saveNpy(dir.path("a.npy"), a);
    std::vector<std::uint8_t> into(24);
    std::size_t seen = 0;
    // The callback receives the parsed header and the byte count and returns where the data goes;
    // the bytes arrive as stored, not rearranged into row-major order.
    const NpyHeader h = loadNpyInto(dir.path("a.npy"), [&](const NpyHeader& header, std::size_t bytes) {
        EXPECT_EQ(header.shape, a.header.shape);
        seen = bytes;
        return static_cast<void*>(into.data());
    });
    EXPECT_EQ(seen, 24u);
    EXPECT_EQ(into, a.data);
    EXPECT_TRUE(h.fortran_order);
    EXPECT_EQ(h.dtype, NpyDataType::INT32);
}

TEST(NpyDtype, NamesSizesAndUnknownValues) {
    const char* names[] = {"<f4", "<f8", "<i4", "<i8", "<u4", "<u8"};
    const std::size_t sizes[] = {4, 8, 4, 8, 4, 8};
    // The enum values 0 to 5 follow the order of the names and sizes arrays.
    for (std::uint8_t v = 0; v < 6; ++v) {
        const auto dtype = static_cast<NpyDataType>(v);
        EXPECT_EQ(npyDtypeToString(dtype), names[v]);
        EXPECT_EQ(npyDtypeFromString(names[v]), dtype);
        EXPECT_EQ(npyDtypeSize(dtype), sizes[v]);
    }
    // An out-of-range value falls back to "<f8" and 8 bytes instead of throwing.
    EXPECT_EQ(npyDtypeToString(static_cast<NpyDataType>(9)), "<f8");
    EXPECT_EQ(npyDtypeSize(static_cast<NpyDataType>(9)), 8u);
    // A trailing space makes the name unknown, while a '>' prefix gets the big-endian message
    // instead of the unknown-dtype one.
    EXPECT_EQ(errorText<std::runtime_error>([] { npyDtypeFromString("<f8 "); }), "Unknown NPY dtype: <f8 ");
    EXPECT_EQ(errorText<std::runtime_error>([] { npyDtypeFromString(">i8"); }),
              "Big-endian NPY files are not supported");
}

TEST(NpyFile, WriteAndReadErrorsAreReported) {
    trelk::testing::TempDir dir;
    NpyArray a;
    a.header.shape = {3};
    a.data.assign(24, 5);
    const std::string path = dir.path("a.npy");
    saveNpy(path, a);
    const NpyArray back = loadNpy(path);
    EXPECT_EQ(back.data, a.data);
    // The file holds exactly the memory image, with no extra bytes.
    EXPECT_EQ(trelk::testing::readWholeFile(path).size(), saveNpyToMemory(a).size());

    // A write that fails once the file is open: past a file size limit.
    const std::string limited = dir.path("limited.npy");
    const int status = trelk::testing::inChildProcess([&] {
        // 64 bytes is below the 128-byte header plus 24 data bytes, so the open succeeds and a
        // later write fails, with no system text in the message.
        if (!trelk::testing::limitFileSize(64)) return 10;
        return errorText<std::runtime_error>([&] { saveNpy(limited, a); }) == "Cannot write file: " + limited ? 0 : 11;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // A device is no file: refused at the open.
    EXPECT_EQ(errorText<std::runtime_error>([&] { saveNpy("/dev/full", a); }), "Cannot open file for writing: /dev/full");
    const std::string missing_dir = dir.path("no/a.npy");
    EXPECT_EQ(errorText<std::runtime_error>([&] { saveNpy(missing_dir, a); }),
              "Cannot open file for writing: " + missing_dir);
    EXPECT_EQ(errorText<std::runtime_error>([&] { loadNpy(dir.path("missing")); }),
              "Cannot open file for reading: " + dir.path("missing"));
    EXPECT_EQ(errorText<std::runtime_error>([&] { loadNpy(dir.root().string()); }),
              "Cannot open file for reading: " + dir.root().string());

    // A truncated file is refused like a truncated buffer.
    std::string bytes = trelk::testing::readWholeFile(path);
    // Dropping the last data byte leaves 23 of the 24 bytes the shape needs.
    bytes.pop_back();
    trelk::testing::writeWholeFileForTest(path, bytes);
    EXPECT_EQ(errorText<std::runtime_error>([&] { loadNpy(path); }), "NPY data size exceeds buffer size");
    trelk::testing::writeWholeFileForTest(path, "");
    EXPECT_EQ(errorText<std::runtime_error>([&] { loadNpy(path); }), "NPY buffer too small for header");
}

// The header of an array can be changed after its bytes were read; an array
// whose bytes no longer match its shape would be written as an image that no
// reader accepts. Both writers refuse it, the file writer before it opens the
// path.
TEST(NpyWriters, RefuseDataThatDoesNotMatchTheShape) {
    struct Case {
        NpyDataType dtype;
        std::vector<std::size_t> shape;
        bool fortran_order;
        std::size_t data_bytes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {NpyDataType::FLOAT64, {1000000}, false, 48,
         "NPY data size (48 bytes) does not match the shape (8000000 bytes)"},
        {NpyDataType::FLOAT64, {}, false, 0,
         "NPY data size (0 bytes) does not match the shape (8 bytes)"},  // a scalar without its element
        {NpyDataType::INT32, {2, 3}, true, 28, "NPY data size (28 bytes) does not match the shape (24 bytes)"},
        {NpyDataType::UINT64, {0, 5}, false, 8, "NPY data size (8 bytes) does not match the shape (0 bytes)"},
        {NpyDataType::FLOAT32, {std::size_t{1} << 40, std::size_t{1} << 40}, false, 4,
         "NPY data size (4 bytes) does not match the shape (more bytes than fit in 64 bits)"},
    };
    trelk::testing::TempDir dir;
    const std::string path = dir.path("kept.npy");
    // The file is reset before each case so the final check proves that no writer touched it; e.g.
    // (2^40, 2^40) is 2^80 elements and overflows, and (0, 5) needs 0 bytes but carries 8.
    for (const Case& c : cases) {
        NpyArray a;
        a.header = {c.dtype, c.shape, c.fortran_order};
        a.data.assign(c.data_bytes, 1);
        trelk::testing::writeWholeFileForTest(path, "earlier content");
        EXPECT_EQ(errorText<std::invalid_argument>([&] { saveNpyToMemory(a); }), c.message);
        EXPECT_EQ(errorText<std::invalid_argument>([&] { saveNpy(path, a); }), c.message);
        EXPECT_EQ(errorText<std::invalid_argument>([&] { saveNpy(path, a.header, a.data.data(), a.data.size()); }),
                  c.message);
        EXPECT_EQ(trelk::testing::readWholeFile(path), "earlier content");
    }
}

}  // namespace
