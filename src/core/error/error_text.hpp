#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error_code.hpp"

// Text pieces shared by the event renderings and the observability reports.
namespace trelk::error::text {

// Case of the hexadecimal digits in a \u00XX escape.
enum class HexDigits { LOWER, UPPER };

// Appends s as a JSON string literal: quotes, backslashes and control bytes are
// escaped (\b \t \n \f \r by name, the other bytes below 0x20 as \u00XX),
// every other byte (0x7F and UTF-8 included) is copied as it is.
void appendJsonString(std::string& out, std::string_view s, HexDigits hex = HexDigits::LOWER);

// Writes one JSON object member by member, commas between them, no blanks. Keys
// and string values are escaped; raw values are copied as given.
class JsonObject {
public:
    explicit JsonObject(std::string& out, HexDigits hex = HexDigits::LOWER) : out_(out), hex_(hex) {
        out_.push_back('{');
    }
    void raw(std::string_view key, std::string_view text);
    void string(std::string_view key, std::string_view value);
    void close() { out_.push_back('}'); }

private:
    void key(std::string_view key);

    std::string& out_;
    HexDigits hex_;
    bool first_ = true;
};

// Appends a double as printf's "%g" (six significant digits) or "%f" (six
// decimals) writes it in the "C" locale, whatever the process locale; infinities
// are "inf" and "-inf", NaN is always "nan" (never "-nan").
void appendGeneral(std::string& out, double value);
void appendFixed(std::string& out, double value);

// A double in printf's "%g" form (appendGeneral).
std::string formatDuration(double value);

// A double in fixed notation with six decimals, as std::to_string writes it in
// the "C" locale (appendFixed).
std::string formatFixed(double value);

// The numeric value of an error code as a signed decimal integer.
std::string formatCode(optimization::ErrorCode code);

// Replaces every character that the text exposition format does not allow in a
// metric name (anything outside [A-Za-z0-9_:], and a leading digit) with '_'.
std::string sanitizeMetricName(std::string_view name);

}  // namespace trelk::error::text
