/*
 * Drives the process-wide SerializationManager through its check order, its serializer registry,
 * metadata frames, file calls and concurrent use, plus the free functions
 * testRoundTripCompatibility and migrateSchema. Every test shares the one instance, so each
 * registers schemas under names of its own. A test that files a serializer removes it before
 * returning, and the second test relies on that because it expects JSON to be unsupported on
 * entry. ProbeSerializer files itself under JSON and counts its destructions through a reference,
 * so that counter must outlive the manager's copy.
 */
#include "serialization/serialization_manager.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/test_support.hpp"
#include "io/io_test_support.hpp"
#include "serialization/arrow_serializer.hpp"
#include "serialization/flatbuffers_serializer.hpp"

namespace {

using trelk::serialization::ArrowSerializer;
using trelk::serialization::Bytes;
using trelk::serialization::BytesResult;
using trelk::serialization::BytesWithMetadataResult;
using trelk::serialization::SchemaMetadata;
using trelk::serialization::SchemaVersion;
using trelk::serialization::SerializationContext;
using trelk::serialization::SerializationFormat;
using trelk::serialization::SerializationManager;
using trelk::serialization::Serializer;
using trelk::testing::TempDir;

// The singleton keeps its schemas and serializers across tests, so a registration made here stays
// visible to every later test in the process.
SerializationManager& manager() { return SerializationManager::instance(); }

// Registers a schema once per process under a name no other test uses.
void registerSchema(const std::string& name, SchemaVersion current, SchemaVersion low, SchemaVersion high,
                    const std::string& description = "") {
    SchemaMetadata m;
    m.schema_name = name;
    m.version = current;
    m.min_compatible_version = low;
    m.max_compatible_version = high;
    m.description = description;
    // The range from low to high is what the version checks enforce: in the first test, 1.3.0
    // above the high end and 0.9.9 below the low end are both refused.
    manager().registerSchema(m);
}

SerializationContext context(SerializationFormat format, SchemaVersion version = {}) {
    SerializationContext c;
    c.format = format;
    c.schema_version = version;
    return c;
}

template <typename R>
std::string outcome(const R& r) {
    // A failure whose message is empty still renders as the code plus a trailing space, as in
    // "1281 ".
    return r.code != 0 ? std::to_string(r.code) + " " + r.message : "ok";
}

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A serializer filed under JSON by the tests: counts its destructions and,
// when asked, hands back a payload that differs from what it stored.
class ProbeSerializer : public Serializer {
public:
    // destroyed is a reference, so each test unregisters JSON before its local counter leaves
    // scope.
    ProbeSerializer(int& destroyed, bool mangle) : destroyed_(destroyed), mangle_(mangle) {}
    ~ProbeSerializer() override { ++destroyed_; }
    BytesResult serialize(const void* data, std::size_t size, const SerializationContext&) override {
        const auto* p = static_cast<const std::uint8_t*>(data);
        // Size 0 yields empty bytes without reading from data at all.
        return size ? Bytes(p, p + size) : Bytes();
    }
    BytesResult serializeWithMetadata(const void* data, std::size_t size, const SchemaMetadata&,
                                      const SerializationContext& c) override {
        return serialize(data, size, c);
    }
    BytesResult deserialize(const Bytes& bytes, const SerializationContext&) override {
        Bytes out = bytes;
        // The extra zero byte makes the returned payload one byte longer than the stored one,
        // which is what the round-trip test reports as a mismatch.
        if (mangle_) out.push_back(0);
        return out;
    }
    BytesWithMetadataResult deserializeWithMetadata(const Bytes& bytes, const SerializationContext&) override {
        return std::pair(bytes, SchemaMetadata{});
    }
    std::string getFormatName() const override { return "Probe"; }
    // The manager files a serializer under the format that this method reports, not under any
    // format the caller names.
    SerializationFormat getFormat() const override { return SerializationFormat::JSON; }

private:
    int& destroyed_;
    bool mangle_;
};

// The table shows the check order. PROTOBUF with a bogus name and version reports only the format,
// an unknown name comes next, and the version range comes last. Deserialize words the last two
// failures differently and reports them under code 1281. At 1.1.5 FLATBUFFERS serializes, but the
// raw "abc" handed to deserialize is no envelope, so its own "too small" error passes through.
TEST(SerializationManager, ChecksFormatThenSchemaThenVersion) {
    registerSchema("mgr-checks", {1, 2, 0}, {1, 0, 0}, {1, 2, 0});
    const Bytes data = bytesOf("abc");
    const std::tuple<SerializationFormat, const char*, SchemaVersion, std::string, std::string> cases[] = {
        {SerializationFormat::PROTOBUF, "nope", {9, 0, 0}, "1281 Unsupported serialization format",
         "1281 Unsupported serialization format"},
        {SerializationFormat::FLATBUFFERS, "nope", {1, 0, 0}, "1281 Schema not found: nope",
         "1281 Schema not found or incompatible: nope"},
        {SerializationFormat::FLATBUFFERS, "mgr-checks", {1, 3, 0}, "1025 Schema version not compatible: mgr-checks",
         "1281 Schema not found or incompatible: mgr-checks"},
        {SerializationFormat::FLATBUFFERS, "mgr-checks", {0, 9, 9}, "1025 Schema version not compatible: mgr-checks",
         "1281 Schema not found or incompatible: mgr-checks"},
        // The serializer's own failure comes through unchanged.
        {SerializationFormat::FLATBUFFERS, "mgr-checks", {1, 1, 5}, "ok", "1281 Invalid FlatBuffers data: too small"},
        {SerializationFormat::BINARY, "mgr-checks", {1, 2, 0}, "ok", "ok"},
    };
    for (const auto& [format, name, version, serialized, deserialized] : cases) {
        const auto c = context(format, version);
        EXPECT_EQ(outcome(manager().serialize(name, data.data(), data.size(), c)), serialized) << name;
        EXPECT_EQ(outcome(manager().deserialize(name, data, c)), deserialized) << name;
    }
    // The envelope carries the context's version, not the schema's.
    const auto flat = context(SerializationFormat::FLATBUFFERS, {1, 1, 5});
    const auto envelope = manager().serialize("mgr-checks", "x", 1, flat);
    // Bytes 4 to 7 equal 0x01010500, which is packVersionWord of 1.1.5 stored low byte first,
    // while the schema itself is at 1.2.0.
    EXPECT_EQ(Bytes(envelope.value->begin() + 4, envelope.value->begin() + 8), (Bytes{0x00, 0x05, 0x01, 0x01}));
    EXPECT_EQ(*manager().serialize("mgr-checks", "x", 1, context(SerializationFormat::BINARY, {1, 1, 5})).value,
              bytesOf("x"));
    // The version check passes here, so the refusal of a null payload with size 2 comes from the
    // binary serializer.
    EXPECT_EQ(outcome(manager().serialize("mgr-checks", nullptr, 2, context(SerializationFormat::BINARY))),
              "1281 Invalid binary data: null payload");
    // negotiateVersion also checks the format first. When it succeeds it returns the requested
    // 1.1.0 unchanged, because that version lies inside 1.0.0 to 1.2.0.
    EXPECT_EQ(manager().negotiateVersion("mgr-checks", {1, 1, 0}, SerializationFormat::PROTOBUF).error_message,
              "Unsupported serialization format");
    const auto negotiated = manager().negotiateVersion("mgr-checks", {1, 1, 0}, SerializationFormat::FLATBUFFERS);
    EXPECT_TRUE(negotiated.success);
    EXPECT_EQ(negotiated.negotiated_version, (SchemaVersion{1, 1, 0}));
}

TEST(SerializationManager, SerializersAreFiledByTheirOwnFormatAndOwned) {
    int destroyed = 0;
    registerSchema("mgr-probe", {1, 0, 0}, {1, 0, 0}, {1, 0, 0});
    EXPECT_FALSE(manager().isFormatSupported(SerializationFormat::JSON));
    manager().registerSerializer(std::make_unique<ProbeSerializer>(destroyed, false));
    EXPECT_TRUE(manager().isFormatSupported(SerializationFormat::JSON));
    EXPECT_EQ(outcome(manager().serialize("mgr-probe", "a", 1, context(SerializationFormat::JSON))), "ok");
    // Filing a second serializer under JSON replaces the first one and destroys it at once.
    manager().registerSerializer(std::make_unique<ProbeSerializer>(destroyed, true));
    EXPECT_EQ(destroyed, 1);  // the replaced one

    // The round trip goes through the manager's current serializers.
    auto round = trelk::serialization::testRoundTripCompatibility("mgr-probe", "ab", 2, {1, 0, 0},
                                                                   SerializationFormat::JSON);
    EXPECT_EQ(outcome(round), "257 Round-trip data mismatch");
    round = trelk::serialization::testRoundTripCompatibility("mgr-probe", "ab", 2, {1, 0, 0},
                                                              SerializationFormat::FLATBUFFERS);
    EXPECT_EQ(outcome(round), "ok");
    round = trelk::serialization::testRoundTripCompatibility("mgr-none", "ab", 2, {1, 0, 0},
                                                              SerializationFormat::FLATBUFFERS);
    EXPECT_EQ(outcome(round), "1281 ");

    // A null serializer throws, and the JSON serializer that is already filed stays in place.
    EXPECT_THROW(manager().registerSerializer(nullptr), std::invalid_argument);
    EXPECT_TRUE(manager().isFormatSupported(SerializationFormat::JSON));
    manager().unregisterSerializer(SerializationFormat::JSON);
    // The second unregister finds nothing and is a no-op, so the count rises only once, from 1 to
    // 2.
    manager().unregisterSerializer(SerializationFormat::JSON);
    EXPECT_EQ(destroyed, 2);
    EXPECT_FALSE(manager().isFormatSupported(SerializationFormat::JSON));

    // ARROW works once an ArrowSerializer is filed.
    const auto arrow = context(SerializationFormat::ARROW);
    EXPECT_EQ(outcome(manager().serialize("mgr-probe", "a", 1, arrow)), "1281 Unsupported serialization format");
    manager().registerSerializer(std::make_unique<ArrowSerializer>());
    const auto envelope = manager().serialize("mgr-probe", "a", 1, arrow);
    EXPECT_EQ(outcome(envelope), "ok");
    EXPECT_EQ(*manager().deserialize("mgr-probe", *envelope.value, arrow).value, bytesOf("a"));
    // ARROW is removed again so that later tests see the registry as this test found it.
    manager().unregisterSerializer(SerializationFormat::ARROW);
}

TEST(SerializationManager, MetadataRequestsCheckTheStoredSchema) {
    registerSchema("mgr-meta", {1, 2, 0}, {1, 0, 0}, {1, 2, 0}, "described");
    const auto flat = context(SerializationFormat::FLATBUFFERS, {1, 1, 0});
    // The frame records the version argument 1.1.0. On reading, the metadata comes back as the
    // stored schema's record with that version substituted, so max_compatible_version and
    // description come from the registration.
    const auto framed = manager().serializeWithMetadata("mgr-meta", "pq", 2, {1, 1, 0}, flat);
    ASSERT_EQ(outcome(framed), "ok");
    const auto back = manager().deserializeWithMetadata("mgr-meta", *framed.value, flat);
    ASSERT_EQ(outcome(back), "ok");
    EXPECT_EQ(back.value->first, bytesOf("pq"));
    EXPECT_EQ(back.value->second.version, (SchemaVersion{1, 1, 0}));
    EXPECT_EQ(back.value->second.max_compatible_version, (SchemaVersion{1, 2, 0}));
    EXPECT_EQ(back.value->second.description, "described");

    registerSchema("mgr-meta-other", {1, 0, 0}, {1, 0, 0}, {1, 9, 0});
    // A frame written for "mgr-meta" is refused under another name, even though that schema's
    // range of 1.0.0 to 1.9.0 would admit 1.1.0.
    EXPECT_EQ(outcome(manager().deserializeWithMetadata("mgr-meta-other", *framed.value, flat)),
              "1281 Serialized schema does not match requested schema: mgr-meta-other");
    // The version argument is written without a range check, and refused on reading.
    const auto outside = manager().serializeWithMetadata("mgr-meta", "pq", 2, {1, 7, 0}, flat);
    ASSERT_EQ(outcome(outside), "ok");
    EXPECT_EQ(outcome(manager().deserializeWithMetadata("mgr-meta", *outside.value, flat)),
              "1281 Serialized schema does not match requested schema: mgr-meta");
    EXPECT_EQ(outcome(manager().serializeWithMetadata("mgr-nope", "pq", 2, {1, 0, 0}, flat)),
              "1281 Schema not found: mgr-nope");
    // The pass-through answers with default metadata only.
    const auto binary = context(SerializationFormat::BINARY);
    // The binary pass-through returns default metadata, whose name never matches a registered
    // schema, yet its serializeWithMetadata returns the raw bytes.
    EXPECT_EQ(outcome(manager().deserializeWithMetadata("mgr-meta", bytesOf("z"), binary)),
              "1281 Serialized schema does not match requested schema: mgr-meta");
    EXPECT_EQ(*manager().serializeWithMetadata("mgr-meta", "z", 1, {1, 0, 0}, binary).value, bytesOf("z"));
}

TEST(SerializationManager, SavesAndLoadsFiles) {
    TempDir dir;
    registerSchema("mgr-file", {1, 0, 0}, {1, 0, 0}, {1, 0, 0});
    registerSchema("mgr-file-later", {1, 1, 0}, {1, 1, 0}, {1, 1, 0});
    const std::string path = dir.path("saved");

    const auto saved = manager().saveToFile(path, "mgr-file", "\x01\x02\x03", 3, SerializationFormat::FLATBUFFERS);
    ASSERT_EQ(outcome(saved), "ok");
    // The saved file is exactly the FLATBUFFERS envelope, 15 bytes ending with the payload 1, 2,
    // 3.
    EXPECT_EQ(trelk::testing::readWholeFile(path), std::string("1LBF\0\0\0\x01\x03\0\0\0\x01\x02\x03", 15));
    EXPECT_EQ(*manager().loadFromFile(path, "mgr-file", SerializationFormat::FLATBUFFERS).value, (Bytes{1, 2, 3}));

    ASSERT_EQ(outcome(manager().saveToFile(path, "mgr-file", "raw", 3, SerializationFormat::BINARY)), "ok");
    EXPECT_EQ(trelk::testing::readWholeFile(path), "raw");

    // The file calls always use version 1.0.0.
    EXPECT_EQ(outcome(manager().saveToFile(path, "mgr-file-later", "x", 1, SerializationFormat::BINARY)),
              "1025 Schema version not compatible: mgr-file-later");
    EXPECT_EQ(outcome(manager().loadFromFile(path, "mgr-file-later", SerializationFormat::BINARY)),
              "1281 Schema not found or incompatible: mgr-file-later");
    EXPECT_EQ(outcome(manager().saveToFile(path, "mgr-file", "x", 1, SerializationFormat::PROTOBUF)),
              "1281 Unsupported serialization format");
    EXPECT_EQ(trelk::testing::readWholeFile(path), "raw");  // a refused save leaves the file alone

    // An empty payload gives an empty file, which does not load.
    const std::string empty = dir.path("empty");
    // A null pointer with size 0 is accepted by the binary format and writes a zero-length file,
    // and loading such a file fails with code 257.
    ASSERT_EQ(outcome(manager().saveToFile(empty, "mgr-file", nullptr, 0, SerializationFormat::BINARY)), "ok");
    struct stat st {};
    ASSERT_EQ(::stat(empty.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(outcome(manager().loadFromFile(empty, "mgr-file", SerializationFormat::BINARY)),
              "257 Cannot read file: " + empty);

    using trelk::testing::errorText;
    const std::string missing = dir.path("missing");
    // Unlike the checks above, which return codes, a missing file throws std::runtime_error. rfind
    // with position 0 tests that the message starts with the prefix, the path and " (".
    EXPECT_EQ(errorText<std::runtime_error>([&] {
                  manager().loadFromFile(missing, "mgr-file", SerializationFormat::BINARY);
              }).rfind("Cannot open file for mmap read: " + missing + " (", 0),
              0u);
    // A path under a directory that does not exist throws during creation in the same way.
    const std::string nowhere = dir.path("no/such/dir");
    EXPECT_EQ(errorText<std::runtime_error>([&] {
                  manager().saveToFile(nowhere, "mgr-file", "x", 1, SerializationFormat::BINARY);
              }).rfind("Cannot create file for mmap write: " + nowhere + " (", 0),
              0u);
}

// Three request threads loop until stop is set while the main thread files and removes a probe 500
// times.
TEST(SerializationManager, ConcurrentRequestsWhileSerializersChange) {
    // For ThreadSanitizer: requests keep running while another thread files
    // and removes a serializer; each request either finds it or is refused.
    registerSchema("mgr-threads", {1, 0, 0}, {1, 0, 0}, {1, 0, 0});
    int destroyed = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> requests;
    for (int t = 0; t < 3; ++t) {
        requests.emplace_back([&] {
            const auto c = context(SerializationFormat::JSON);
            while (!stop) {
                const auto r = manager().serialize("mgr-threads", "ab", 2, c);
                // Any failure other than the unsupported-format refusal means a request saw the
                // registry in a half-changed state.
                if (r.code != 0 && r.message != "Unsupported serialization format") ++unexpected;
                // Listing the formats reads the registry concurrently with the writer.
                manager().getSupportedFormats();
            }
        });
    }
    for (int i = 0; i < 500; ++i) {
        manager().registerSerializer(std::make_unique<ProbeSerializer>(destroyed, false));
        manager().unregisterSerializer(SerializationFormat::JSON);
    }
    // The threads are joined before the counters are read, so unexpected and destroyed hold their
    // final values.
    stop = true;
    for (auto& t : requests) t.join();
    EXPECT_EQ(unexpected.load(), 0);
    // Each filed probe is unregistered before the next one is filed, so every probe is destroyed
    // exactly once, giving 500.
    EXPECT_EQ(destroyed, 500);
}

TEST(MigrateSchema, SameMajorCopiesOtherwiseRefuses) {
    using trelk::serialization::migrateSchema;
    const Bytes data = bytesOf("abc");
    // Within one major version the bytes are copied unchanged in either direction, 1.2.0 to 1.9.3
    // as well as 1.9.3 to 1.0.0. A change of major version is refused with code 1025 and the
    // schema name.
    EXPECT_EQ(*migrateSchema(data, {1, 2, 0}, {1, 9, 3}, "s").value, data);
    EXPECT_EQ(*migrateSchema(data, {1, 9, 3}, {1, 0, 0}, "s").value, data);
    EXPECT_EQ(outcome(migrateSchema(data, {1, 0, 0}, {2, 0, 0}, "s")),
              "1025 Schema migration across major versions is unsupported for s");
}

}  // namespace
