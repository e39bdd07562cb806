#include "core/error/error_event.hpp"

#include <cmath>

#include "core/error/error_text.hpp"

namespace trelk::error {

namespace {

void appendKey(std::string& out, const char* key) {
    out.push_back('"');
    out += key;
    out += "\":";
}

}  // namespace

std::string ErrorEvent::toJson() const {
    std::string out = "{";
    appendKey(out, "error_code");
    out += text::formatCode(error_code);
    out.push_back(',');
    appendKey(out, "operation_name");
    text::appendJsonString(out, operation_name);
    out.push_back(',');
    appendKey(out, "params_hash");
    out += std::to_string(params_hash);
    out.push_back(',');
    appendKey(out, "window_start_ns");
    out += std::to_string(window_start_ns);
    out.push_back(',');
    appendKey(out, "window_end_ns");
    out += std::to_string(window_end_ns);
    out.push_back(',');
    appendKey(out, "duration_ms");
    // JSON has no literal for infinities or NaN.
    out += std::isfinite(duration_ms) ? text::formatDuration(duration_ms) : "null";
    out.push_back(',');
    appendKey(out, "error_message");
    text::appendJsonString(out, error_message);
    out.push_back(',');
    appendKey(out, "recovery_reason");
    text::appendJsonString(out, recovery_reason);
    out.push_back(',');
    appendKey(out, "timestamp_ns");
    out += std::to_string(timestamp_ns);
    out.push_back(',');
    appendKey(out, "metadata");
    out.push_back('{');
    bool first = true;
    for (const auto& [key, value] : metadata) {
        if (!first) out.push_back(',');
        first = false;
        text::appendJsonString(out, key);
        out.push_back(':');
        text::appendJsonString(out, value);
    }
    out += "}}";
    return out;
}

std::string ErrorEvent::toStructuredLog() const {
    std::string out = "error_code=" + text::formatCode(error_code);
    out += " operation=" + operation_name;
    out += " duration_ms=" + text::formatDuration(duration_ms);
    out += " error_message=\"" + error_message + '"';
    if (!recovery_reason.empty()) out += " recovery_reason=\"" + recovery_reason + '"';
    for (const auto& [key, value] : metadata) out += ' ' + key + "=\"" + value + '"';
    return out;
}

}  // namespace trelk::error
