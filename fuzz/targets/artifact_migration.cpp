// The PH5/PH6 migrator: legacy envelopes turned extended, the structure check
// of extended envelopes, and the hexadecimal extension bytes of a context.

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "artifact_checks.hpp"
#include "core/little_endian.hpp"
#include "fuzz_target.hpp"
#include "serialization/ph5ph6_envelope.hpp"
#include "serialization/ph5ph6_schema_migrator.hpp"
#include "serialization/ph5ph6_schema_serializer.hpp"

namespace {

using trelk::serialization::Bytes;
using trelk::serialization::PH5PH6ArtifactMetadata;
using trelk::serialization::PH5PH6SchemaMigrator;
using trelk::serialization::PH5PH6SchemaSerializer;
using trelk::serialization::SerializationContext;
namespace ph5ph6 = trelk::serialization::ph5ph6;

constexpr char kHexOption[] = "highdim_extension_payload_hex";

bool startsWith(const Bytes& bytes, std::uint32_t magic) {
    Bytes word;
    trelk::core::appendLittleEndian<std::uint32_t>(word, magic);
    return bytes.size() >= 4 && std::equal(word.begin(), word.end(), bytes.begin());
}

Bytes legacyEnvelope(const Bytes& payload) {
    Bytes out;
    trelk::core::appendLittleEndian<std::uint32_t>(out, ph5ph6::kLegacyMagic);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The payload the serializer reads from an envelope the migrator wrote.
Bytes readBack(const Bytes& envelope, const char* type) {
    const auto read = PH5PH6SchemaSerializer().deserializeWithMetadata(envelope, SerializationContext{});
    TRELK_FUZZ_REQUIRE(read.ok() && read.value->second.schema_name == type);
    return read.value->first;
}

void migrate(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(data, data + size);

    // Exactly the legacy envelopes migrate, into an extended envelope the
    // checker passes against the record it carries and the serializer reads
    // the legacy payload from.
    const auto migrated = PH5PH6SchemaMigrator::migrateToExtended(bytes, SerializationContext{});
    TRELK_FUZZ_REQUIRE(migrated.success == startsWith(bytes, ph5ph6::kLegacyMagic));
    TRELK_FUZZ_REQUIRE(migrated.success == migrated.error_message.empty());
    TRELK_FUZZ_REQUIRE(migrated.success || migrated.data.empty());
    if (migrated.success) {
        TRELK_FUZZ_REQUIRE(PH5PH6SchemaMigrator::validateExtendedData(migrated.data, migrated.metadata));
        TRELK_FUZZ_REQUIRE(readBack(migrated.data, "migrated") == Bytes(bytes.begin() + 4, bytes.end()));
    }

    // Structure only for a record without type: the extended magic and a
    // header length of 32 to 128, whether or not the header is all there.
    const bool structured = size >= 5 && startsWith(bytes, ph5ph6::kExtendedMagic) && data[4] >= 32 && data[4] <= 128;
    TRELK_FUZZ_REQUIRE(PH5PH6SchemaMigrator::validateExtendedData(bytes, PH5PH6ArtifactMetadata{}) == structured);
    // Against a record: passed only when the header is all there and is the
    // record's block as written (flag byte 0 or 1, zero padding), so that it
    // reads back as the record.
    const bool whole = structured && size - 5 >= data[4];
    const std::uint8_t* header = data + 5;
    const std::size_t header_length = whole ? data[4] : 0;
    PH5PH6ArtifactMetadata stored;
    for (const auto& record : trelk::fuzz::sampleRecords()) {
        if (!PH5PH6SchemaMigrator::validateExtendedData(bytes, record)) continue;
        TRELK_FUZZ_REQUIRE(whole && trelk::serialization::readArtifactMetadata(header, header_length, stored) &&
                           trelk::fuzz::sameBlockFields(stored, record));
    }
    if (whole && trelk::serialization::readArtifactMetadata(header, header_length, stored) &&
        !stored.artifact_type.empty()) {
        const auto layout = trelk::fuzz::blockLayout(header, header_length);
        const bool as_written = header[layout->flag_offset] <= 1 &&
                                std::all_of(header + layout->length, header + header_length,
                                            [](std::uint8_t b) { return b == 0; });
        TRELK_FUZZ_REQUIRE(PH5PH6SchemaMigrator::validateExtendedData(bytes, stored) == as_written);
    }

    // The input as the hexadecimal extension of a high-dimensional migration:
    // taken exactly when it is pairs of hexadecimal digits, and its bytes
    // follow the legacy payload.
    const std::string text(bytes.begin(), bytes.end());
    SerializationContext context;
    context.options[kHexOption] = text;
    const Bytes legacy_payload = {'p', 'a', 'y'};
    const auto extended =
        PH5PH6SchemaMigrator::migrateWithExtension(legacyEnvelope(legacy_payload), trelk::fuzz::sampleRecords().front(),
                                                   context);
    const bool hex = text.size() % 2 == 0 &&
                     std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
    TRELK_FUZZ_REQUIRE(extended.success == hex);
    if (extended.success) {
        const Bytes payload = readBack(extended.data, "PH6");
        TRELK_FUZZ_REQUIRE(payload.size() == legacy_payload.size() + text.size() / 2 &&
                           std::equal(legacy_payload.begin(), legacy_payload.end(), payload.begin()));
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string lower;
        for (std::size_t i = legacy_payload.size(); i < payload.size(); ++i) {
            lower += kDigits[payload[i] >> 4];
            lower += kDigits[payload[i] & 15];
        }
        std::string expected = text;
        for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        TRELK_FUZZ_REQUIRE(lower == expected);
    }
}

std::vector<trelk::fuzz::Seed> writtenInputs() {
    const Bytes payload = {'p', 'a', 'i', 'r', 's', 0x00, 0xff};
    const Bytes legacy = legacyEnvelope(payload);
    std::vector<trelk::fuzz::Seed> seeds = {{"legacy", legacy}, {"legacy_empty", legacyEnvelope({})}};
    seeds.push_back({"migrated", PH5PH6SchemaMigrator::migrateToExtended(legacy, SerializationContext{}).data});
    SerializationContext context;
    context.options[kHexOption] = "00ff10";
    for (const auto& record : trelk::fuzz::sampleRecords()) {
        const auto migrated = PH5PH6SchemaMigrator::migrateWithExtension(legacy, record, context);
        TRELK_FUZZ_REQUIRE(migrated.success);
        seeds.push_back({"extended_" + record.artifact_type.substr(0, 3), migrated.data});
    }
    const std::string hex = "0aFFdeadBEEF";
    seeds.push_back({"hex", Bytes(hex.begin(), hex.end())});
    return seeds;
}

}  // namespace

TRELK_FUZZ_TARGET(artifact_migration, migrate, writtenInputs);
