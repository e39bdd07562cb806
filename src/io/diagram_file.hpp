#pragma once

#include <string>

#include "core/pair.hpp"
#include "io/diagram_codec.hpp"

// Persistence-diagram files, through plain file access or through the
// whole-file functions of mmap_file.hpp.
namespace trelk::io {

struct DiagramIOConfig {
    DiagramFormat format = DiagramFormat::TEXT;
};

// Writes serializeDiagram(diagram, config.format) to path (a regular file,
// created or truncated); false when the file cannot be opened (also for a path
// holding a NUL byte) or the write fails.
bool saveDiagramToFile(const persistence::Diagram& diagram, const std::string& path,
                       const DiagramIOConfig& config);
// Reads a regular file and parses it; an empty diagram when the path cannot be
// opened (also for a path holding a NUL byte), is no regular file or shrinks
// while it is read.
persistence::Diagram loadDiagramFromFile(const std::string& path, DiagramFormat format);

// Writes the binary form and flushes it to the disk (writeFileSynced, whose
// errors pass through).
void saveDiagramMmap(const std::string& path, const persistence::Diagram& diagram);
// Reads the whole file (readFileContents, so with the open errors of
// mmapReadFile) and parses it; an empty file gives an empty diagram. A file
// that shrinks while it is read throws std::runtime_error "Cannot read file: "
// + path.
persistence::Diagram loadDiagramMmap(const std::string& path, DiagramFormat format);

}  // namespace trelk::io
