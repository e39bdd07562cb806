#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/pair.hpp"

// Persistence diagrams as text, JSON and binary bytes. The codecs carry the
// dimension, birth and death of each pair; readers set both simplex indices to
// -1. Readers never throw for malformed input: they return what they could read.
namespace trelk::io {

enum class DiagramFormat { TEXT = 0, JSON = 1, BINARY = 2 };

// Text: the pair count on the first line, then "dimension birth death" per
// line, numbers as printf's %g writes them. Binary: little-endian u64 count,
// then 20-byte records (i32 dimension, f64 birth, f64 death). Any value outside
// the enumeration serializes to nothing and reads as an empty diagram.
std::string serializeDiagram(const persistence::Diagram& diagram, DiagramFormat format);
persistence::Diagram deserializeDiagram(const std::string& bytes, DiagramFormat format);

// {"version":1,"pairs":[[dimension,birth,death],...]}: birth as %g, death as
// %f or null for an infinite death.
std::string diagramToJson(const persistence::Diagram& diagram);
persistence::Diagram diagramFromJson(const std::string& json);

std::vector<std::uint8_t> serializeDiagramBinary(const persistence::Diagram& diagram);
// An image under 8 bytes, or one whose count exceeds the whole records
// present, reads as an empty diagram.
persistence::Diagram deserializeDiagramBinary(const std::vector<std::uint8_t>& bytes);

}  // namespace trelk::io
