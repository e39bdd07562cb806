/*
 * Pins down the exact text that ErrorEvent produces in two forms: toJson, a JSON object with
 * fields in a fixed order, and toStructuredLog, a key=value line. The tests cover default values,
 * full integer ranges, string escaping, and number formatting for the duration. They also check
 * that sanitizeMetricName maps arbitrary strings onto metric-name characters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/error/error_event.hpp"
#include "core/error/error_text.hpp"

namespace {

using trelk::error::ErrorEvent;
using trelk::optimization::ErrorCode;

// In a default event every number renders as 0, every string as empty, and metadata as an empty
// object. The log line leaves out recovery_reason and metadata when they are empty.
TEST(ErrorEvent, DefaultEventRendersZerosAndEmptyStrings) {
    const ErrorEvent e;
    EXPECT_EQ(e.toJson(),
              "{\"error_code\":0,\"operation_name\":\"\",\"params_hash\":0,\"window_start_ns\":0,"
              "\"window_end_ns\":0,\"duration_ms\":0,\"error_message\":\"\",\"recovery_reason\":\"\","
              "\"timestamp_ns\":0,\"metadata\":{}}");
    EXPECT_EQ(e.toStructuredLog(), "error_code=0 operation= duration_ms=0 error_message=\"\"");
}

// The error code is printed as its underlying number, 512 for GPU_OOM. The hash covers the full
// uint64_t range, and the window fields keep negative values down to the int64_t minimum.
TEST(ErrorEvent, NumbersKeepSignAndFullUnsignedRange) {
    ErrorEvent e;
    e.error_code = ErrorCode::GPU_OOM;
    e.operation_name = "knn";
    e.params_hash = std::numeric_limits<std::uint64_t>::max();
    e.window_start_ns = -5;
    e.window_end_ns = std::numeric_limits<std::int64_t>::min();
    e.duration_ms = 12.5;
    e.error_message = "out of memory";
    e.recovery_reason = "smaller batch";
    e.timestamp_ns = 42;
    e.metadata = {{"device", "0"}};
    EXPECT_EQ(e.toJson(),
              "{\"error_code\":512,\"operation_name\":\"knn\",\"params_hash\":18446744073709551615,"
              "\"window_start_ns\":-5,\"window_end_ns\":-9223372036854775808,\"duration_ms\":12.5,"
              "\"error_message\":\"out of memory\",\"recovery_reason\":\"smaller batch\",\"timestamp_ns\":42,"
              "\"metadata\":{\"device\":\"0\"}}");
    // When recovery_reason and metadata are present, the log line adds them, with each metadata
    // entry written as key="value".
    EXPECT_EQ(e.toStructuredLog(),
              "error_code=512 operation=knn duration_ms=12.5 error_message=\"out of memory\" "
              "recovery_reason=\"smaller batch\" device=\"0\"");
}

// The JSON form escapes quotes, backslashes and control characters below 0x20. The log line copies
// the strings byte for byte.
TEST(ErrorEvent, JsonEscapesStringsWhileTheLogLineCopiesThem) {
    ErrorEvent e;
    e.operation_name = "a\"b\\c";
    // The NUL byte is appended as a separate string because a NUL inside the literal would end the
    // C string there.
    e.error_message = std::string("line\nfeed\ttab\r\b\f\x01\x1f") + std::string(1, '\0') + "\x7f\xc3\xa9";
    e.metadata = {{"k\"", "v\\"}};
    const std::string json = e.toJson();
    EXPECT_NE(json.find("\"operation_name\":\"a\\\"b\\\\c\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"error_message\":\"line\\nfeed\\ttab\\r\\b\\f\\u0001\\u001f\\u0000\x7f\xc3\xa9\""),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"metadata\":{\"k\\\"\":\"v\\\\\"}}"), std::string::npos) << json;
    // rfind with position 0 checks for a prefix. The newline and tab appear raw in the log line.
    EXPECT_EQ(e.toStructuredLog().rfind("error_code=0 operation=a\"b\\c duration_ms=0 error_message=\"line\nfeed\t", 0), 0u);
}

// The duration is printed in general form with six significant digits, so 1234567 becomes
// 1.23457e+06. NaN is printed as "nan" whatever its sign.
TEST(ErrorEvent, DurationUsesGeneralFormWithNanUnsigned) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},           {12.5, "12.5"},   {1234567.0, "1.23457e+06"}, {0.00001, "1e-05"},
        {0.0001, "0.0001"},   {-3.0, "-3"},     {123456.0, "123456"},      {1e100, "1e+100"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases) {
        ErrorEvent e;
        e.duration_ms = c.value;
        const std::string log = e.toStructuredLog();
        // The spaces around the value make sure the whole number matches, not just a prefix of it.
        EXPECT_NE(log.find(std::string(" duration_ms=") + c.text + " "), std::string::npos) << log;
        const std::string json = e.toJson();
        // JSON has no literal for infinity or NaN, so the JSON form writes any non-finite duration
        // as null.
        const std::string expected = std::isfinite(c.value) ? c.text : "null";
        EXPECT_NE(json.find("\"duration_ms\":" + expected + ","), std::string::npos) << json;
    }
}

// 0x604 has no named enumerator, so its decimal value, 1540, is printed.
TEST(ErrorEvent, CodesWithoutMemberPrintTheirNumber) {
    ErrorEvent e;
    e.error_code = static_cast<ErrorCode>(0x604);
    EXPECT_EQ(e.toStructuredLog().rfind("error_code=1540 ", 0), 0u);
}

// Any byte other than a letter, digit, underscore or colon becomes an underscore, and so does a
// leading digit. Each byte of a multibyte character is replaced separately, so "é" plus a space
// gives three underscores.
TEST(MetricNames, InvalidCharactersBecomeUnderscores) {
    using trelk::error::text::sanitizeMetricName;
    EXPECT_EQ(sanitizeMetricName("trelk.tda_total_error_events"), "trelk_tda_total_error_events");
    EXPECT_EQ(sanitizeMetricName("ns:sub_x9"), "ns:sub_x9");
    EXPECT_EQ(sanitizeMetricName("9lives-x"), "_lives_x");
    EXPECT_EQ(sanitizeMetricName("a\xc3\xa9 b"), "a___b");
    EXPECT_EQ(sanitizeMetricName(""), "");
}

}  // namespace
