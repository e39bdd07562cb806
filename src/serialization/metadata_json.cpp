#include "serialization/metadata_json.hpp"

#include <charconv>
#include <cstdint>

#include "core/error/error_text.hpp"

namespace trelk::serialization {

namespace {

// A code point below 0x10000 in UTF-8: one byte below 0x80, two below 0x800,
// three otherwise.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        // Example: 0xE9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9. Codes here never exceed 0xFFFF
        // because readHex4 reads only four digits, so no four-byte form is needed.
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Decodes the four hex digits at text[at...]; nothing when they are not all
// present and hexadecimal.
std::optional<std::uint32_t> readHex4(std::string_view text, std::size_t at) {
    // The caller passes an at no larger than text.size(), so the subtraction cannot wrap. Fewer
    // than four characters left means a truncated escape.
    if (text.size() - at < 4) return std::nullopt;
    const char* const end = text.data() + at + 4;
    std::uint32_t code = 0;
    const auto [stop, error] = std::from_chars(text.data() + at, end, code, 16);
    // A stop short of end catches a non-hex character inside the four, as in "12g4".
    if (stop != end || error != std::errc()) return std::nullopt;
    return code;
}

}  // namespace

std::string packMetadataJson(const SchemaMetadata& metadata) {
    std::string out;
    error::text::JsonObject json(out, error::text::HexDigits::UPPER);
    json.string("schema_name", metadata.schema_name);
    json.string("version", metadata.version.toString());
    json.string("min_compatible", metadata.min_compatible_version.toString());
    json.string("max_compatible", metadata.max_compatible_version.toString());
    json.string("description", metadata.description);
    json.close();
    return out;
}

std::optional<std::string> extractJsonString(std::string_view text, std::string_view key) {
    std::string pattern;
    pattern.reserve(key.size() + 4);
    pattern.push_back('"');
    pattern.append(key);
    pattern.append("\":\"");
    // Only the first match counts. The value runs from just after its opening quote to the first
    // unescaped quote.
    const std::size_t start = text.find(pattern);
    if (start == std::string_view::npos) return std::nullopt;

    std::string value;
    for (std::size_t i = start + pattern.size(); i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i++]);
        if (c == '"') return value;
        // Raw control bytes are not allowed inside a JSON string, so one ends the value with
        // nothing.
        if (c < 0x20) return std::nullopt;
        if (c != '\\') {
            value.push_back(static_cast<char>(c));
            continue;
        }
        if (i == text.size()) return std::nullopt;
        switch (text[i++]) {
            case '"': value.push_back('"'); break;
            case '/': value.push_back('/'); break;
            case '\\': value.push_back('\\'); break;
            case 'b': value.push_back('\b'); break;
            case 'f': value.push_back('\f'); break;
            case 'n': value.push_back('\n'); break;
            case 'r': value.push_back('\r'); break;
            case 't': value.push_back('\t'); break;
            case 'u': {
                const auto code = readHex4(text, i);
                if (!code || (*code >= 0xD800 && *code <= 0xDFFF)) return std::nullopt;
                appendUtf8(value, *code);
                // Skips the four digits just read; the escape letter was already consumed by
                // text[i++].
                i += 4;
                break;
            }
            default: return std::nullopt;
        }
    }
    return std::nullopt;  // no closing quote
}

SchemaMetadata unpackMetadataJson(std::string_view text) {
    SchemaMetadata metadata;
    // Each key is looked up independently, so a missing or undecodable value leaves only that
    // field at its default.
    if (auto name = extractJsonString(text, "schema_name")) metadata.schema_name = std::move(*name);
    if (auto v = extractJsonString(text, "version")) metadata.version = SchemaVersion::fromString(*v);
    if (auto v = extractJsonString(text, "min_compatible")) {
        metadata.min_compatible_version = SchemaVersion::fromString(*v);
    }
    if (auto v = extractJsonString(text, "max_compatible")) {
        metadata.max_compatible_version = SchemaVersion::fromString(*v);
    }
    if (auto description = extractJsonString(text, "description")) metadata.description = std::move(*description);
    return metadata;
}

}  // namespace trelk::serialization
