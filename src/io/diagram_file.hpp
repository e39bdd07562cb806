#pragma once

#include <string>

#include "core/pair.hpp"
#include "io/diagram_codec.hpp"

// Persistence-diagram files, through plain file access or through the
// memory-mapped files of mmap_file.hpp.
namespace trelk::io {

struct DiagramIOConfig {
    DiagramFormat format = DiagramFormat::TEXT;
};

// Writes serializeDiagram(diagram, config.format) to path (created or
// truncated); false when the file cannot be opened or the write fails.
bool saveDiagramToFile(const persistence::Diagram& diagram, const std::string& path,
                       const DiagramIOConfig& config);
// Reads a regular file and parses it; an empty diagram when the path cannot be
// opened or is no regular file.
persistence::Diagram loadDiagramFromFile(const std::string& path, DiagramFormat format);

// Writes the binary form through a shared mapping and flushes it; the errors
// of mmapWriteFile and syncMmapFile pass through.
void saveDiagramMmap(const std::string& path, const persistence::Diagram& diagram);
// Maps the file read-only and parses it; the errors of mmapReadFile pass
// through, an empty file gives an empty diagram.
persistence::Diagram loadDiagramMmap(const std::string& path, DiagramFormat format);

}  // namespace trelk::io
