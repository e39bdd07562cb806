// The binary diagram form: a count, then 20-byte records.

#include <vector>

#include "fuzz_target.hpp"
#include "io/diagram_codec.hpp"
#include "sample_diagrams.hpp"

namespace {

using namespace trelk::io;

void readBinary(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const auto diagram = deserializeDiagramBinary(bytes);
    TRELK_FUZZ_REQUIRE(deserializeDiagram(std::string(bytes.begin(), bytes.end()), DiagramFormat::BINARY).size() ==
                       diagram.size());
    // Either the count and its records were read whole, or nothing was: the
    // bytes written back are the input's leading ones.
    const auto written = serializeDiagramBinary(diagram);
    if (!diagram.empty()) {
        TRELK_FUZZ_REQUIRE(written.size() <= size && std::equal(written.begin(), written.end(), bytes.begin()));
    }
    for (const auto& pair : diagram) TRELK_FUZZ_REQUIRE(pair.birth_simplex == -1 && pair.death_simplex == -1);
}

std::vector<trelk::fuzz::Seed> writtenBinary() { return trelk::fuzz::writtenDiagrams(serializeDiagramBinary); }

}  // namespace

TRELK_FUZZ_TARGET(diagram_binary, readBinary, writtenBinary);
