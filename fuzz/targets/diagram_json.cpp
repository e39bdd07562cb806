// The JSON diagram form: {"version":1,"pairs":[[dimension,birth,death],...]}.

#include <string>

#include "fuzz_target.hpp"
#include "io/diagram_codec.hpp"
#include "sample_diagrams.hpp"

namespace {

using namespace trelk::io;

// Births keep six significant digits and deaths six decimals, so a first
// write may lose digits; from then on reading and writing must be stable.
void readJson(const std::uint8_t* data, std::size_t size) {
    const std::string json(reinterpret_cast<const char*>(data), size);
    const auto diagram = diagramFromJson(json);
    TRELK_FUZZ_REQUIRE(deserializeDiagram(json, DiagramFormat::JSON).size() == diagram.size());
    const std::string once = diagramToJson(diagram);
    const std::string twice = diagramToJson(diagramFromJson(once));
    TRELK_FUZZ_REQUIRE(once == twice);
}

std::vector<trelk::fuzz::Seed> writtenJson() { return trelk::fuzz::writtenDiagrams(diagramToJson); }

}  // namespace

TRELK_FUZZ_TARGET(diagram_json, readJson, writtenJson);
