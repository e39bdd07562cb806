/*
 * Converts persistence diagrams to and from text, JSON and a little-endian binary image, with
 * serializeDiagram and deserializeDiagram dispatching on the format to the per-format writer and
 * reader. Every reader builds its pairs through makePair, so only dimension, birth and death
 * travel and nothing else of a Pair is read. Numbers are parsed with strtod_l in a shared "C"
 * locale and with strtoll or strtoull, each helper advancing a position only past what it read.
 * The text and binary readers size their reservations from the bytes actually present, and the
 * JSON reader is a forgiving scanner that tolerates missing separators instead of failing.
 */
#include "io/diagram_codec.hpp"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/error/error_text.hpp"
#include "core/little_endian.hpp"

namespace trelk::io {

using persistence::Diagram;

namespace {

constexpr std::size_t kBinaryCountBytes = 8;
// Four bytes of int32 dimension plus eight each for the double birth and death, at record offsets
// 0, 4 and 12.
constexpr std::size_t kBinaryRecordBytes = 20;

Pair makePair(std::int32_t dimension, double birth, double death) {
    Pair p;
    p.birth = birth;
    p.death = death;
    p.dimension = dimension;
    return p;  // simplex indices stay -1
}

// Numbers are read in the "C" locale whatever the process locale, so that a
// caller's setlocale cannot turn "0.5" into 0.
locale_t cLocale() {
    // Created on the first call and kept for the life of the process; C++ runs this static
    // initialization once, even with concurrent first callers.
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// strtod's reading of the number at text + pos (its own leading white space
// skipped; decimal and hexadecimal forms, inf and nan). text is
// NUL-terminated. Returns false, leaving pos, when no number can be read.
bool readDouble(const char* text, std::size_t& pos, double& value) {
    char* end = nullptr;
    const double parsed = ::strtod_l(text + pos, &end, cLocale());
    // strtod_l leaves end at the start when nothing converts, which is what keeps pos unchanged on
    // failure.
    if (end == text + pos) return false;
    value = parsed;
    pos = static_cast<std::size_t>(end - text);
    return true;
}

// A decimal integer as formatted stream extraction reads one: leading white
// space, an optional sign, digits; out-of-range values saturate.
template <typename Int>
bool readInteger(const char* text, std::size_t& pos, Int& value) {
    char* end = nullptr;
    if constexpr (std::is_unsigned_v<Int>) {
        const unsigned long long parsed = std::strtoull(text + pos, &end, 10);
        if (end == text + pos) return false;
        value = static_cast<Int>(parsed);
    } else {
        const long long parsed = std::strtoll(text + pos, &end, 10);
        if (end == text + pos) return false;
        // strtoll already saturates at the long long range, and the clamp narrows that to Int, so
        // "3000000000" read as int32 gives 2147483647.
        value = static_cast<Int>(std::clamp<long long>(parsed, std::numeric_limits<Int>::min(),
                                                       std::numeric_limits<Int>::max()));
    }
    pos = static_cast<std::size_t>(end - text);
    return true;
}

// A double truncated toward zero into 32 bits, saturating; NaN gives 0.
std::int32_t saturatingInt32(double x) {
    // Tested first because every comparison with NaN is false, and the cast at the end would then
    // be handed a value it cannot represent.
    if (std::isnan(x)) return 0;
    if (x <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    // For example 3e9 gives 2147483647, 3.9 gives 3 and -3.9 gives -3, since the cast truncates
    // toward zero.
    if (x >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(x);
}

std::string serializeText(const Diagram& diagram) {
    std::string out = std::to_string(diagram.size()) + '\n';
    for (const Pair& p : diagram) {
        out += std::to_string(p.dimension);
        out += ' ';
        error::text::appendGeneral(out, p.birth);
        out += ' ';
        error::text::appendGeneral(out, p.death);
        out += '\n';
    }
    return out;
}

// One pair line: dimension, birth, death separated by white space. Fields
// after the first one that cannot be read stay 0.
Pair parseTextLine(const std::string& line) {
    std::int32_t dimension = 0;
    double birth = 0.0;
    double death = 0.0;
    std::size_t pos = 0;
    // Death is read only when both earlier fields were read, so "2 abc 3" yields dimension 2,
    // birth 0 and death 0.
    if (readInteger(line.c_str(), pos, dimension) && readDouble(line.c_str(), pos, birth)) {
        readDouble(line.c_str(), pos, death);
    }
    return makePair(dimension, birth, death);
}

Diagram parseText(const std::string& text) {
    std::size_t pos = 0;
    std::uint64_t count = 0;
    // A missing count leaves 0 and thus no pairs; anything after the count on the first line is
    // skipped along with it.
    readInteger(text.c_str(), pos, count);
    const std::size_t first_newline = text.find('\n', pos);
    pos = first_newline == std::string::npos ? text.size() : first_newline + 1;

    // Every pair needs a line of at least two bytes (but the last), so the
    // remaining text bounds the reservation, never the announced count.
    Diagram diagram;
    // For "1000000\n0 1 2" five bytes remain, so (5 + 1) / 2 = 3 pairs are reserved, not a
    // million; pos never exceeds text.size(), so the subtraction cannot wrap.
    diagram.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, (text.size() - pos + 1) / 2)));
    // Text that runs out early yields fewer pairs than announced, with no error.
    for (std::uint64_t line = 0; line < count && pos < text.size(); ++line) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        // An empty line uses up one of the announced pairs without adding one: "2\n\n0 1 2\n"
        // gives a single pair.
        if (end > pos) diagram.push_back(parseTextLine(text.substr(pos, end - pos)));
        pos = end + 1;
    }
    return diagram;
}

// The JSON scanner's blanks: space, tab and newline (a carriage return is not one).
void skipJsonBlanks(const std::string& text, std::size_t& pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n')) ++pos;
}

// The character is optional: when it is absent nothing is consumed and no error is raised.
void skipChar(const std::string& text, std::size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) ++pos;
}

// A number of the pair list; 0 (position unchanged) when none can be read.
double jsonNumber(const std::string& text, std::size_t& pos) {
    double value = 0.0;
    readDouble(text.c_str(), pos, value);
    return value;
}

Diagram parseBinary(const std::uint8_t* bytes, std::size_t size) {
    Diagram diagram;
    if (size < kBinaryCountBytes) return diagram;
    const auto count = core::loadLittleEndian<std::uint64_t>(bytes);
    // Compared by division so that a huge count cannot overflow count * 20; a 48-byte image holds
    // (48 - 8) / 20 = 2 records, and a count of 3 gives an empty diagram, not two pairs.
    if (count > (size - kBinaryCountBytes) / kBinaryRecordBytes) return diagram;
    diagram.reserve(static_cast<std::size_t>(count));
    const std::uint8_t* record = bytes + kBinaryCountBytes;
    for (std::uint64_t i = 0; i < count; ++i, record += kBinaryRecordBytes) {
        diagram.push_back(makePair(core::loadLittleEndian<std::int32_t>(record),
                                   core::loadLittleEndian<double>(record + 4),
                                   core::loadLittleEndian<double>(record + 12)));
    }
    return diagram;
}

}  // namespace

std::string serializeDiagram(const Diagram& diagram, DiagramFormat format) {
    switch (format) {
        case DiagramFormat::TEXT: return serializeText(diagram);
        case DiagramFormat::JSON: return diagramToJson(diagram);
        case DiagramFormat::BINARY: {
            const std::vector<std::uint8_t> bytes = serializeDiagramBinary(diagram);
            // A std::string carries every byte value, NUL included, so the binary image passes
            // through unchanged.
            return std::string(bytes.begin(), bytes.end());
        }
    }
    return {};
}

Diagram deserializeDiagram(const std::string& bytes, DiagramFormat format) {
    switch (format) {
        case DiagramFormat::TEXT: return parseText(bytes);
        case DiagramFormat::JSON: return diagramFromJson(bytes);
        case DiagramFormat::BINARY:
            return parseBinary(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    return {};
}

std::string diagramToJson(const Diagram& diagram) {
    std::string out = "{\"version\":1,\"pairs\":[";
    for (std::size_t i = 0; i < diagram.size(); ++i) {
        const Pair& p = diagram[i];
        if (i > 0) out += ',';
        out += '[';
        out += std::to_string(p.dimension);
        out += ',';
        error::text::appendGeneral(out, p.birth);
        out += ',';
        // Both infinities are written as null, and null reads back as positive infinity, so a
        // death of negative infinity returns as positive.
        if (std::isinf(p.death)) {
            out += "null";
        } else {
            error::text::appendFixed(out, p.death);
        }
        out += ']';
    }
    out += "]}";
    return out;
}

Diagram diagramFromJson(const std::string& json) {
    Diagram diagram;
    std::size_t pos = 0;
    skipJsonBlanks(json, pos);
    // The keys are not checked: the first '[' anywhere in the text opens the pair list.
    pos = json.find('[', pos);
    if (pos == std::string::npos) return diagram;
    ++pos;
    while (true) {
        skipJsonBlanks(json, pos);
        // The loop ends at the first character after blanks that does not open a pair, normally
        // the list's closing ']'.
        if (pos >= json.size() || json[pos] != '[') break;
        ++pos;
        skipJsonBlanks(json, pos);
        // Read as a double and then saturated, so 1.9 gives dimension 1 and 1e10 gives 2147483647.
        const std::int32_t dimension = saturatingInt32(jsonNumber(json, pos));
        skipJsonBlanks(json, pos);
        skipChar(json, pos, ',');
        skipJsonBlanks(json, pos);
        const double birth = jsonNumber(json, pos);
        skipJsonBlanks(json, pos);
        skipChar(json, pos, ',');
        skipJsonBlanks(json, pos);
        double death = std::numeric_limits<double>::infinity();
        // pos never passes json.size(), so compare stays in range and merely fails near the end.
        if (json.compare(pos, 4, "null") == 0) {
            pos += 4;
        } else {
            death = jsonNumber(json, pos);
        }
        diagram.push_back(makePair(dimension, birth, death));
        skipJsonBlanks(json, pos);
        skipChar(json, pos, ']');
        skipJsonBlanks(json, pos);
        // Closing bracket and comma are both optional, so "[[0,1,2][1,2,null]]" still yields two
        // pairs.
        skipChar(json, pos, ',');
    }
    return diagram;
}

std::vector<std::uint8_t> serializeDiagramBinary(const Diagram& diagram) {
    // Zero-filled and sized up front at 8 + 20 * n bytes, so each store below writes into existing
    // storage.
    std::vector<std::uint8_t> out(kBinaryCountBytes + kBinaryRecordBytes * diagram.size(), 0);
    core::storeLittleEndian(out.data(), static_cast<std::uint64_t>(diagram.size()));
    std::uint8_t* record = out.data() + kBinaryCountBytes;
    for (const Pair& p : diagram) {
        core::storeLittleEndian(record, p.dimension);
        core::storeLittleEndian(record + 4, p.birth);
        core::storeLittleEndian(record + 12, p.death);
        record += kBinaryRecordBytes;
    }
    return out;
}

Diagram deserializeDiagramBinary(const std::vector<std::uint8_t>& bytes) {
    return parseBinary(bytes.data(), bytes.size());
}

}  // namespace trelk::io
