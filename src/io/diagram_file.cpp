#include "io/diagram_file.hpp"

#include <span>

#include "io/mmap_file.hpp"
#include "io/posix_file.hpp"

namespace trelk::io {

using persistence::Diagram;

bool saveDiagramToFile(const Diagram& diagram, const std::string& path, const DiagramIOConfig& config) {
    const std::string bytes = serializeDiagram(diagram, config.format);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return writeWholeFile(path, {std::span(data, bytes.size())}) == WriteStatus::OK;
}

Diagram loadDiagramFromFile(const std::string& path, DiagramFormat format) {
    const OpenedFile file = openRegularFile(path);
    if (file.failure != OpenFailure::NONE) return {};
    std::string bytes(file.size, '\0');
    if (!readAt(file.fd.get(), bytes.data(), bytes.size(), 0)) return {};
    return deserializeDiagram(bytes, format);
}

void saveDiagramMmap(const std::string& path, const Diagram& diagram) {
    const std::vector<std::uint8_t> bytes = serializeDiagramBinary(diagram);
    writeFileMmap(path, bytes.data(), bytes.size());
}

Diagram loadDiagramMmap(const std::string& path, DiagramFormat format) {
    const MmapFile file = mmapReadFile(path);
    if (!file.isMapped()) return {};
    return deserializeDiagram(std::string(static_cast<const char*>(file.data), file.size), format);
}

}  // namespace trelk::io
