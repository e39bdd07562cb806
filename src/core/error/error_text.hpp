#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error_code.hpp"

// Text pieces shared by the event renderings and the observability reports.
namespace trelk::error::text {

// Appends s as a JSON string literal: quotes, backslashes and control bytes are
// escaped, every other byte (UTF-8 included) is copied as it is.
void appendJsonString(std::string& out, std::string_view s);

// A double in printf's "%g" form; NaN is always "nan" (never "-nan").
std::string formatDuration(double value);

// The numeric value of an error code as a signed decimal integer.
std::string formatCode(optimization::ErrorCode code);

// Replaces every character that the text exposition format does not allow in a
// metric name (anything outside [A-Za-z0-9_:], and a leading digit) with '_'.
std::string sanitizeMetricName(std::string_view name);

}  // namespace trelk::error::text
