/*
 * Pins the current behaviour of PCA compression and the text form of a compression result.
 * compress returns its input unchanged, with sizes in bytes, a ratio of 2 and a quality of 0.95,
 * and decompress gives the data back. toString prints ratio, quality and time with six decimals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "compression/compression_result.hpp"
#include "compression/pca_compression.hpp"

namespace {

using trelk::compression::CompressionConfig;
using trelk::compression::CompressionResult;
using trelk::compression::PCACompression;

TEST(PCACompression, PlaceholderFigures) {
    const PCACompression pca{CompressionConfig{}};
    const std::vector<float> data = {1.5f, -2.0f, 3.25f};
    const CompressionResult r = pca.compress(data);
    // Three floats are 12 bytes, and the compressed size is half of that, in line with the ratio
    // of 2.
    EXPECT_EQ(r.original_size, 12u);
    EXPECT_EQ(r.compressed_size, 6u);
    EXPECT_EQ(r.compression_ratio, 2.0f);
    EXPECT_EQ(r.quality_score, 0.95f);
    EXPECT_EQ(r.compression_time_ms, 0.0f);
    EXPECT_EQ(r.compressed_data, data);
    EXPECT_EQ(pca.decompress(r.compressed_data), data);

    const CompressionResult empty = pca.compress({});
    EXPECT_EQ(empty.original_size, 0u);
    EXPECT_EQ(empty.compressed_size, 0u);
    // The empty input still reports a ratio of 2, where zero bytes over zero bytes would give
    // none.
    EXPECT_EQ(empty.compression_ratio, 2.0f);
    EXPECT_TRUE(empty.compressed_data.empty());
    EXPECT_EQ(pca.computeQualityScore({1.0f}, {5.0f, 6.0f}), 0.95f);
}

TEST(CompressionResult, TextForm) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float ratio, quality, time;
        std::string text;
    };
    // Values below half a millionth print as zero but keep their sign, NaN prints without its
    // sign, and the size and data fields set below never appear in the text.
    const Case cases[] = {
        {1.0f, 1.0f, 0.0f, "CompressionResult(ratio=1.000000, quality=1.000000, time=0.000000ms)"},
        {2.0f, 0.95f, 0.0f, "CompressionResult(ratio=2.000000, quality=0.950000, time=0.000000ms)"},
        {1234567.0f, -0.0000004f, 2.5e-7f, "CompressionResult(ratio=1234567.000000, quality=-0.000000, time=0.000000ms)"},
        {std::copysign(nan, -1.0f), nan, -std::numeric_limits<float>::infinity(),
         "CompressionResult(ratio=nan, quality=nan, time=-infms)"},
    };
    for (const Case& k : cases) {
        CompressionResult r;
        r.compression_ratio = k.ratio;
        r.quality_score = k.quality;
        r.compression_time_ms = k.time;
        r.original_size = 99;
        r.compressed_data = {7.0f};
        EXPECT_EQ(toString(r), k.text);
    }
    EXPECT_EQ(toString(CompressionResult{}), cases[0].text);
}

}  // namespace
