/*
 * Renders an ErrorEvent as one JSON object or as one key=value log line. Both write metadata in
 * unordered_map iteration order, which is unspecified, so equal events can render their metadata
 * in different orders.
 */
#include "core/error/error_event.hpp"

#include <cmath>

#include "core/error/error_text.hpp"

namespace trelk::error {

std::string ErrorEvent::toJson() const {
    // The metadata object is built into its own string first and then inserted raw as the last
    // field, so its values are escaped only once.
    std::string meta;
    text::JsonObject meta_object(meta);
    for (const auto& [key, value] : metadata) meta_object.string(key, value);
    meta_object.close();

    std::string out;
    text::JsonObject json(out);
    json.raw("error_code", text::formatCode(error_code));
    json.string("operation_name", operation_name);
    json.raw("params_hash", std::to_string(params_hash));
    json.raw("window_start_ns", std::to_string(window_start_ns));
    json.raw("window_end_ns", std::to_string(window_end_ns));
    // JSON has no literal for infinities or NaN.
    json.raw("duration_ms", std::isfinite(duration_ms) ? text::formatDuration(duration_ms) : "null");
    json.string("error_message", error_message);
    json.string("recovery_reason", recovery_reason);
    json.raw("timestamp_ns", std::to_string(timestamp_ns));
    json.raw("metadata", meta);
    json.close();
    return out;
}

std::string ErrorEvent::toStructuredLog() const {
    std::string out = "error_code=" + text::formatCode(error_code);
    out += " operation=" + operation_name;
    // Unlike toJson, this writes the duration without a finiteness check.
    out += " duration_ms=" + text::formatDuration(duration_ms);
    out += " error_message=\"" + error_message + '"';
    if (!recovery_reason.empty()) out += " recovery_reason=\"" + recovery_reason + '"';
    for (const auto& [key, value] : metadata) out += ' ' + key + "=\"" + value + '"';
    return out;
}

}  // namespace trelk::error
