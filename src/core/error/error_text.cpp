/*
 * Builds JSON and metric text by hand. appendJsonString escapes one literal, and JsonObject uses
 * it for keys and string values while tracking whether a comma is due. The number helpers print
 * doubles through std::to_chars with six digits of precision, so the output does not depend on the
 * process locale. formatCode and sanitizeMetricName make the keys and names that the observability
 * reports put into that text.
 */
#include "core/error/error_text.hpp"

#include <charconv>
#include <cmath>

namespace trelk::error::text {

void appendJsonString(std::string& out, std::string_view s, HexDigits hex) {
    const char* digits = hex == HexDigits::UPPER ? "0123456789ABCDEF" : "0123456789abcdef";
    out.push_back('"');
    for (char ch : s) {
        // Converting to unsigned char first keeps bytes 0x80 and above from comparing as negative,
        // so they fail c < 0x20 and are copied unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(digits[c >> 4]);
                    out.push_back(digits[c & 0xF]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

void JsonObject::key(std::string_view key) {
    // first_ starts true, so the first member gets no leading comma and each later key writes one.
    if (!first_) out_.push_back(',');
    first_ = false;
    appendJsonString(out_, key, hex_);
    out_.push_back(':');
}

void JsonObject::raw(std::string_view key, std::string_view text) {
    this->key(key);
    // text goes in unescaped, so the caller must pass finished JSON, such as a number or a closed
    // nested object.
    out_ += text;
}

void JsonObject::string(std::string_view key, std::string_view value) {
    this->key(key);
    appendJsonString(out_, value, hex_);
}

namespace {

void appendFormatted(std::string& out, double value, std::chars_format format) {
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    char buf[400];  // "%f" of the largest double needs 316 characters
    // Precision 6 matches %g with general and %f with fixed; the buffer is sized for the longest
    // fixed result, so ptr marks the end of the written text.
    const auto end = std::to_chars(buf, buf + sizeof buf, value, format, 6).ptr;
    out.append(buf, end);
}

}  // namespace

void appendGeneral(std::string& out, double value) { appendFormatted(out, value, std::chars_format::general); }

void appendFixed(std::string& out, double value) { appendFormatted(out, value, std::chars_format::fixed); }

std::string formatDuration(double value) {
    std::string out;
    appendGeneral(out, value);
    return out;
}

std::string formatFixed(double value) {
    std::string out;
    appendFixed(out, value);
    return out;
}

std::string formatCode(optimization::ErrorCode code) {
    return std::to_string(static_cast<std::int32_t>(code));
}

std::string sanitizeMetricName(std::string_view name) {
    std::string out(name);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        // ':' is allowed in every position, the first one included.
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
        const bool digit = c >= '0' && c <= '9';
        // For example, "trelk.tda_x" becomes "trelk_tda_x" and "9lives" becomes "_lives".
        if (!(letter || (digit && i > 0))) out[i] = '_';
    }
    return out;
}

}  // namespace trelk::error::text
