// The metadata block of a PH5/PH6 artifact.

#include <vector>

#include "artifact_checks.hpp"
#include "fuzz_target.hpp"
#include "serialization/ph5ph6_artifact_metadata.hpp"
#include "serialization/ph5ph6_envelope.hpp"

namespace {

using trelk::serialization::PH5PH6ArtifactMetadata;

void readBlock(const std::uint8_t* data, std::size_t size) {
    PH5PH6ArtifactMetadata record = trelk::fuzz::sampleRecords().front();
    record.new_fields = {"kept"};
    const PH5PH6ArtifactMetadata before = record;
    const bool read = trelk::serialization::readArtifactMetadata(data, size, record);

    const auto layout = trelk::fuzz::blockLayout(data, size);
    TRELK_FUZZ_REQUIRE(read == layout.has_value());
    if (!read) {
        TRELK_FUZZ_REQUIRE(trelk::fuzz::sameRecord(record, before));  // all or nothing
        return;
    }
    TRELK_FUZZ_REQUIRE(record.deprecated_fields == before.deprecated_fields && record.new_fields == before.new_fields);
    // Every byte of the block maps to a field, the flag read as non-zero and
    // written as 1: writing the record gives the block back, whatever follows.
    std::vector<std::uint8_t> block(data, data + layout->length);
    block[layout->flag_offset] = block[layout->flag_offset] != 0;
    TRELK_FUZZ_REQUIRE(record.serializeMetadata() == block);
    record.toString();
}

std::vector<trelk::fuzz::Seed> writtenBlocks() {
    std::vector<trelk::fuzz::Seed> seeds;
    for (const auto& record : trelk::fuzz::sampleRecords()) {
        seeds.push_back({"block_" + record.artifact_type.substr(0, 3), record.serializeMetadata()});
    }
    // As the extended envelope carries it: zero-padded to the header length.
    seeds.push_back({"padded", *trelk::serialization::ph5ph6::paddedHeader(trelk::fuzz::sampleRecords().front())});
    seeds.push_back({"untyped", PH5PH6ArtifactMetadata{}.serializeMetadata()});
    return seeds;
}

}  // namespace

TRELK_FUZZ_TARGET(artifact_metadata, readBlock, writtenBlocks);
