/*
 * Reads and writes persistence-diagram files through the codecs in diagram_codec.
 * saveDiagramToFile and loadDiagramFromFile report failure as false or an empty diagram, while the
 * mmap-named pair uses writeFileSynced and readFileContents and throws on failure.
 */
#include "io/diagram_file.hpp"

#include <span>
#include <stdexcept>

#include "io/mmap_file.hpp"
#include "io/posix_file.hpp"

namespace trelk::io {

using persistence::Diagram;

bool saveDiagramToFile(const Diagram& diagram, const std::string& path, const DiagramIOConfig& config) {
    if (!isNulFreePath(path)) return false;
    const std::string bytes = serializeDiagram(diagram, config.format);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return writeWholeFile(path, {std::span(data, bytes.size())}) == WriteStatus::OK;
}

Diagram loadDiagramFromFile(const std::string& path, DiagramFormat format) {
    if (!isNulFreePath(path)) return {};
    const OpenedFile file = openRegularFile(path);
    if (file.failure != OpenFailure::NONE) return {};
    std::string bytes;
    // readWhole fails when the file ends early, for example because it shrank while being read.
    if (!readWhole(file, bytes)) return {};
    return deserializeDiagram(bytes, format);
}

void saveDiagramMmap(const std::string& path, const Diagram& diagram) {
    const std::vector<std::uint8_t> bytes = serializeDiagramBinary(diagram);
    // The binary form is always written, whatever format a later loadDiagramMmap call is given, so
    // reading this file back needs DiagramFormat::BINARY.
    writeFileSynced(path, bytes.data(), bytes.size());
}

Diagram loadDiagramMmap(const std::string& path, DiagramFormat format) {
    std::string bytes;
    if (!readFileContents(path, bytes)) throw std::runtime_error("Cannot read file: " + path);
    return deserializeDiagram(bytes, format);  // an empty file gives an empty diagram
}

}  // namespace trelk::io
