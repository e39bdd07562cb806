#include "io/npy_array.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>

#include "core/little_endian.hpp"
#include "io/posix_file.hpp"

namespace trelk::io {

namespace {

constexpr std::array<std::uint8_t, 6> kMagic{0x93, 'N', 'U', 'M', 'P', 'Y'};
constexpr std::size_t kPreamble1 = 10;  // magic, version, 16-bit header length
constexpr std::size_t kPreamble2 = 12;  // versions 2 and 3: 32-bit header length
constexpr std::size_t kAlignment = 64;

constexpr std::array<std::string_view, 6> kTypeStrings{"<f4", "<f8", "<i4", "<i8", "<u4", "<u8"};

[[noreturn]] void throwDataTooLarge() { throw std::runtime_error("NPY data size exceeds buffer size"); }

// The header text is a Python dict literal. It is scanned by hand: keys may
// appear anywhere and in any order, blanks are those of \s.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::size_t skipBlanks(std::string_view text, std::size_t pos) {
    while (pos < text.size() && isBlank(text[pos])) ++pos;
    return pos;
}

// Calls value_at(position of the value) for each occurrence of the quoted key
// followed by a colon, until it returns true.
template <typename F>
void forEachKey(std::string_view text, std::string_view key, F&& value_at) {
    for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
        std::size_t pos = skipBlanks(text, at + key.size());
        if (pos >= text.size() || text[pos] != ':') continue;
        if (value_at(skipBlanks(text, pos + 1))) return;
    }
}

// The text of a value that is not a quoted string: up to the bracket that
// closes an opening one, else up to the next comma or closing brace.
std::string_view rawValue(std::string_view text, std::size_t pos) {
    int depth = 0;
    char quote = 0;
    std::size_t end = pos;
    for (; end < text.size(); ++end) {
        const char c = text[end];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '[' || c == '(' || c == '{') {
            ++depth;
        } else if (c == ']' || c == ')' || c == '}') {
            if (depth == 0) break;
            if (--depth == 0) {
                ++end;
                break;
            }
        } else if (c == ',' && depth == 0) {
            break;
        }
    }
    std::string_view value = text.substr(pos, end - pos);
    while (!value.empty() && isBlank(value.back())) value.remove_suffix(1);
    return value;
}

void parseDescr(std::string_view text, NpyHeader& header) {
    forEachKey(text, "'descr'", [&](std::size_t pos) {
        // A quoted type string; anything else (a structured dtype's list of
        // fields) is no type this reader knows.
        const std::size_t close = pos < text.size() && text[pos] == '\'' ? text.find('\'', pos + 1)
                                                                           : std::string_view::npos;
        if (close == std::string_view::npos || close == pos + 1) {
            throw std::runtime_error("Unknown NPY dtype: " + std::string(rawValue(text, pos)));
        }
        header.dtype = npyDtypeFromString(std::string(text.substr(pos + 1, close - pos - 1)));
        return true;
    });
}

void parseFortranOrder(std::string_view text, NpyHeader& header) {
    forEachKey(text, "'fortran_order'", [&](std::size_t pos) {
        const std::string_view value = text.substr(pos);
        if (value.starts_with("True")) {
            header.fortran_order = true;
        } else if (!value.starts_with("False")) {
            return false;
        }
        return true;
    });
}

// The first occurrence of one character after a position. Asked for positions
// that do not decrease, each search resumes where the previous one ended, so
// any number of questions costs one pass over the text.
class NextOccurrence {
public:
    NextOccurrence(std::string_view text, char c) : text_(text), c_(c) {}

    std::size_t after(std::size_t pos) {
        // The last answer holds while no occurrence can lie between the last
        // question and this one.
        if (pos + 1 < from_ || (found_ != std::string_view::npos && found_ <= pos)) {
            from_ = pos + 1;
            found_ = text_.find(c_, from_);
        }
        return found_;
    }

private:
    std::string_view text_;
    char c_;
    std::size_t from_ = std::string_view::npos;  // where the last search started; npos before the first
    std::size_t found_ = 0;
};

// The dimensions between the parentheses, split at commas; each piece is
// trimmed of spaces, empty pieces are skipped and the others are read as
// unsigned decimals (leading digits; std::invalid_argument without any,
// std::out_of_range beyond 64 bits).
void parseShape(std::string_view text, NpyHeader& header) {
    // A header may hold many keys whose parenthesis closes on another line or
    // never; the closing parenthesis and the line break after each are found
    // in a single pass over the text.
    NextOccurrence next_close(text, ')');
    NextOccurrence next_line_break(text, '\r');
    forEachKey(text, "'shape'", [&](std::size_t pos) {
        if (pos >= text.size() || text[pos] != '(') return false;
        const std::size_t close = next_close.after(pos);
        if (close == std::string_view::npos) return false;
        if (next_line_break.after(pos) < close) return false;  // not one line
        std::string_view inside = text.substr(pos + 1, close - pos - 1);
        while (!inside.empty() && isBlank(inside.front())) inside.remove_prefix(1);
        while (!inside.empty() && isBlank(inside.back())) inside.remove_suffix(1);
        while (!inside.empty()) {
            const std::size_t comma = inside.find(',');
            std::string_view piece = inside.substr(0, comma);
            inside = comma == std::string_view::npos ? std::string_view{} : inside.substr(comma + 1);
            while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
            while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
            if (!piece.empty()) header.shape.push_back(std::stoull(std::string(piece)));
        }
        return true;
    });
}

NpyHeader parseHeaderText(std::string_view text) {
    const std::size_t newline = text.find('\n');
    if (newline == std::string_view::npos) throw std::length_error("NPY header text has no terminating newline");
    text = text.substr(0, newline);
    NpyHeader header;
    parseDescr(text, header);
    parseFortranOrder(text, header);
    parseShape(text, header);
    return header;
}

// Where the header text of an image lies, from its first bytes.
struct HeaderPlace {
    std::size_t offset = 0;
    std::size_t length = 0;
};

HeaderPlace locateHeader(const std::uint8_t* prefix, std::size_t prefix_size, std::size_t total) {
    if (total < kPreamble1) throw std::runtime_error("NPY buffer too small for header");
    if (!std::equal(kMagic.begin(), kMagic.end(), prefix)) throw std::runtime_error("Invalid NPY magic number");
    const std::uint8_t major = prefix[6];
    HeaderPlace place;
    if (major == 1) {
        place.offset = kPreamble1;
        place.length = core::loadLittleEndian<std::uint16_t>(prefix + 8);
    } else if (major == 2 || major == 3) {
        if (prefix_size < kPreamble2) throw std::runtime_error("NPY buffer too small for header");
        place.offset = kPreamble2;
        place.length = core::loadLittleEndian<std::uint32_t>(prefix + 8);
    } else {
        throw std::runtime_error("Unsupported NPY version: " + std::to_string(major) + "." +
                                 std::to_string(prefix[7]));
    }
    if (place.length > total - place.offset) throw std::runtime_error("NPY header length exceeds buffer size");
    return place;
}

// The parse shared by the memory and file loaders: Source gives the total size
// and copies byte ranges out; the elements go where destination(header, byte
// count) says.
template <typename Source>
NpyHeader parseImage(const Source& source, const NpyDestination& destination) {
    const std::size_t total = source.size();
    std::array<std::uint8_t, kPreamble2> prefix{};
    const std::size_t prefix_size = std::min(total, prefix.size());
    source.read(0, prefix_size, prefix.data());
    const HeaderPlace place = locateHeader(prefix.data(), prefix_size, total);

    std::string text(place.length, '\0');
    source.read(place.offset, place.length, text.data());
    const NpyHeader header = parseHeaderText(text);

    std::size_t bytes = 0;
    const std::size_t data_offset = place.offset + place.length;
    if (!npyDataSize(header, bytes) || bytes > total - data_offset) throwDataTooLarge();
    source.read(data_offset, bytes, destination(header, bytes));
    return header;
}

struct MemorySource {
    std::span<const std::uint8_t> bytes;

    std::size_t size() const { return bytes.size(); }
    void read(std::size_t offset, std::size_t n, void* out) const {
        if (n != 0) std::memcpy(out, bytes.data() + offset, n);
    }
};

struct FileSource {
    const OpenedFile& file;
    const std::string& path;

    std::size_t size() const { return file.size; }
    void read(std::size_t offset, std::size_t n, void* out) const {
        if (!readAt(file.fd.get(), out, n, offset)) throw std::runtime_error("Cannot read file: " + path);
    }
};

// The destination that stores the elements in array.data.
NpyDestination intoData(NpyArray& array) {
    return [&array](const NpyHeader&, std::size_t bytes) {
        array.data.resize(bytes);
        return static_cast<void*>(array.data.data());
    };
}

std::string headerText(const NpyHeader& header) {
    std::string text = "{'descr': '" + npyDtypeToString(header.dtype) + "', 'fortran_order': " +
                       (header.fortran_order ? "True" : "False") + ", 'shape': (";
    for (std::size_t i = 0; i < header.shape.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(header.shape[i]);
    }
    if (header.shape.size() == 1) text += ',';
    text += "), }";
    // Pad so that the elements start at a multiple of 64, then end the line.
    const std::size_t unpadded = kPreamble1 + text.size() + 1;
    text.append((kAlignment - unpadded % kAlignment) % kAlignment, ' ');
    text += '\n';
    if (text.size() > std::numeric_limits<std::uint16_t>::max()) {
        throw std::length_error("NPY header exceeds the 16-bit header length of format version 1.0");
    }
    return text;
}

std::vector<std::uint8_t> preambleAndHeader(const NpyHeader& header, std::size_t reserve_data) {
    const std::string text = headerText(header);
    std::vector<std::uint8_t> out;
    out.reserve(kPreamble1 + text.size() + reserve_data);
    out.resize(kPreamble1 + text.size());
    std::copy(kMagic.begin(), kMagic.end(), out.begin());
    out[6] = 1;  // format version 1.0
    out[7] = 0;
    core::storeLittleEndian(out.data() + 8, static_cast<std::uint16_t>(text.size()));
    std::memcpy(out.data() + kPreamble1, text.data(), text.size());
    return out;
}

// Copies Fortran-ordered elements (first index fastest) into row-major order
// (last index fastest): the source is walked in storage order while the
// destination position follows the row-major strides of the index.
template <std::size_t ElementSize>
void fortranToRowMajor(const std::uint8_t* src, std::uint8_t* dst, const std::vector<std::size_t>& shape,
                       std::size_t count) {
    const std::size_t ndim = shape.size();
    std::vector<std::size_t> stride(ndim, 1);  // row-major strides in elements
    for (std::size_t k = ndim - 1; k > 0; --k) stride[k - 1] = stride[k] * shape[k];
    std::vector<std::size_t> index(ndim, 0);
    std::size_t at = 0;
    for (std::size_t n = 0; n < count; ++n) {
        std::memcpy(dst + at * ElementSize, src + n * ElementSize, ElementSize);
        for (std::size_t k = 0; k < ndim; ++k) {
            at += stride[k];
            if (++index[k] < shape[k]) break;
            at -= stride[k] * shape[k];
            index[k] = 0;
        }
    }
}

// Whether data_bytes is the byte count the header's shape describes; that
// count, when it fits in size_t, is left in described.
bool dataMatchesShape(const NpyHeader& header, std::size_t data_bytes, std::optional<std::size_t>& described) {
    std::size_t bytes = 0;
    if (npyDataSize(header, bytes)) described = bytes;
    return described == data_bytes;
}

// Element bytes that do not match the shape (possible once the header has been
// changed) cannot be read as the array the header describes.
void requireDataMatchesShape(const NpyHeader& header, std::size_t data_bytes) {
    std::optional<std::size_t> described;
    if (!dataMatchesShape(header, data_bytes, described)) {
        throw std::runtime_error("NPY data size does not match shape");
    }
}

// Nor can they be written: the image would announce one shape and hold bytes
// of another, which no reader accepts. Refused before anything is written, so
// that an existing file at the path stays as it was.
void requireWritable(const NpyHeader& header, std::size_t data_bytes) {
    std::optional<std::size_t> described;
    if (dataMatchesShape(header, data_bytes, described)) return;
    throw std::invalid_argument("NPY data size (" + std::to_string(data_bytes) +
                                " bytes) does not match the shape (" +
                                (described ? std::to_string(*described) + " bytes" : "more bytes than fit in 64 bits") +
                                ")");
}

}  // namespace

std::string npyDtypeToString(NpyDataType dtype) {
    const auto i = static_cast<std::size_t>(dtype);
    return std::string(i < kTypeStrings.size() ? kTypeStrings[i] : kTypeStrings[1]);
}

NpyDataType npyDtypeFromString(const std::string& s) {
    for (std::size_t i = 0; i < kTypeStrings.size(); ++i) {
        if (s == kTypeStrings[i]) return static_cast<NpyDataType>(i);
        if (s.size() == 3 && s[0] == '>' && s.compare(1, 2, kTypeStrings[i].substr(1)) == 0) {
            throw std::runtime_error("Big-endian NPY files are not supported");
        }
    }
    throw std::runtime_error("Unknown NPY dtype: " + s);
}

std::size_t npyDtypeSize(NpyDataType dtype) {
    switch (dtype) {
        case NpyDataType::FLOAT32:
        case NpyDataType::INT32:
        case NpyDataType::UINT32: return 4;
        default: return 8;
    }
}

bool npyDataSize(const NpyHeader& header, std::size_t& bytes) {
    if (std::find(header.shape.begin(), header.shape.end(), std::size_t{0}) != header.shape.end()) {
        bytes = 0;
        return true;
    }
    std::size_t count = npyDtypeSize(header.dtype);
    for (const std::size_t extent : header.shape) {
        if (extent > std::numeric_limits<std::size_t>::max() / count) return false;
        count *= extent;
    }
    bytes = count;
    return true;
}

NpyArray loadNpyFromMemory(const std::vector<std::uint8_t>& buffer) {
    NpyArray array;
    array.header = parseImage(MemorySource{buffer}, intoData(array));
    return array;
}

std::vector<std::uint8_t> saveNpyToMemory(const NpyArray& array) {
    std::vector<std::uint8_t> out = preambleAndHeader(array.header, array.data.size());
    requireWritable(array.header, array.data.size());
    out.insert(out.end(), array.data.begin(), array.data.end());
    return out;
}

void saveNpy(const std::string& path, const NpyArray& array) {
    saveNpy(path, array.header, array.data.data(), array.data.size());
}

void saveNpy(const std::string& path, const NpyHeader& header, const void* data, std::size_t size) {
    const std::vector<std::uint8_t> head = preambleAndHeader(header, 0);
    requireWritable(header, size);
    const std::span<const std::uint8_t> elements(static_cast<const std::uint8_t*>(data), size);
    switch (writeWholeFile(path, {head, elements})) {
        case WriteStatus::OK: return;
        case WriteStatus::CANNOT_OPEN: throw std::runtime_error("Cannot open file for writing: " + path);
        case WriteStatus::WRITE_FAILED: throw std::runtime_error("Cannot write file: " + path);
    }
}

NpyArray loadNpy(const std::string& path) {
    NpyArray array;
    array.header = loadNpyInto(path, intoData(array));
    return array;
}

NpyHeader loadNpyInto(const std::string& path, const NpyDestination& destination) {
    const OpenedFile file = openRegularFile(path);
    if (file.failure != OpenFailure::NONE) throw std::runtime_error("Cannot open file for reading: " + path);
    return parseImage(FileSource{file, path}, destination);
}

void requireNpyFloat64(const NpyHeader& header, std::size_t data_bytes) {
    if (header.dtype != NpyDataType::FLOAT64) {
        throw std::runtime_error(
            "Only Float64 NPY arrays can be converted to numpy arrays; use .data for raw bytes");
    }
    requireDataMatchesShape(header, data_bytes);
}

void copyNpyRowMajor(const NpyArray& array, void* out) {
    const NpyHeader& header = array.header;
    const std::size_t bytes = array.data.size();
    requireDataMatchesShape(header, bytes);
    auto* dst = static_cast<std::uint8_t*>(out);
    if (!header.fortran_order || header.shape.size() < 2) {
        if (bytes != 0) std::memcpy(dst, array.data.data(), bytes);
        return;
    }
    const std::size_t element = npyDtypeSize(header.dtype);
    if (element == 4) {
        fortranToRowMajor<4>(array.data.data(), dst, header.shape, bytes / 4);
    } else {
        fortranToRowMajor<8>(array.data.data(), dst, header.shape, bytes / 8);
    }
}

}  // namespace trelk::io
