// The text diagram form: a count line, then "dimension birth death" lines.

#include <string>

#include "fuzz_target.hpp"
#include "io/diagram_codec.hpp"
#include "sample_diagrams.hpp"

namespace {

using namespace trelk::io;

// Numbers are written with six significant digits, so a first write may lose
// digits; from then on reading and writing must be stable.
void readText(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string once = serializeDiagram(deserializeDiagram(text, DiagramFormat::TEXT), DiagramFormat::TEXT);
    const std::string twice = serializeDiagram(deserializeDiagram(once, DiagramFormat::TEXT), DiagramFormat::TEXT);
    TRELK_FUZZ_REQUIRE(once == twice);
}

std::vector<trelk::fuzz::Seed> writtenText() {
    return trelk::fuzz::writtenDiagrams(
        [](const trelk::persistence::Diagram& d) { return serializeDiagram(d, DiagramFormat::TEXT); });
}

}  // namespace

TRELK_FUZZ_TARGET(diagram_text, readText, writtenText);
