/*
 * Stresses PH5PH6SchemaRegistry from four threads. Two writers each replace and now and then
 * remove the record of their own type name. Two readers fetch records, list type names and check
 * support for PH6. A record read back counts as whole when its number of extension fields equals
 * its major version, which each write sets together, or when its type is empty and it has no
 * fields.
 */
#include "serialization/ph5ph6_schema_registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using trelk::serialization::PH5PH6ArtifactMetadata;
using trelk::serialization::PH5PH6SchemaRegistry;

// Writers replace and remove records while readers negotiate, copy records and
// list names: every answer a reader gets is one a whole record gives.
TEST(PH5PH6SchemaRegistry, ConcurrentUseSeesWholeRecords) {
    PH5PH6SchemaRegistry registry;
    constexpr int kRounds = 2000;
    const std::string names[] = {"T0", "T1"};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w) {
        threads.emplace_back([&registry, &names, w] {
            const std::string& name = names[w];
            for (int i = 0; i < kRounds; ++i) {
                PH5PH6ArtifactMetadata m;
                m.artifact_type = name;
                // Major version and field count run 1, 2, 3 in step, so a reader that saw parts of
                // two different writes could find them unequal.
                m.schema_version = {static_cast<std::uint32_t>(1 + i % 3), 0, 0};
                m.extension_fields.assign(static_cast<std::size_t>(1 + i % 3), name);
                registry.registerArtifactType(name, m);
                if (i % 5 == 0) registry.unregisterArtifactType(name);
            }
        });
    }
    // Each reader has its own counter, so no counter is written by two threads.
    std::vector<int> failures(2, 0);
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&registry, &names, &failures, r] {
            for (int i = 0; i < kRounds; ++i) {
                const PH5PH6ArtifactMetadata m = registry.getArtifactMetadata(names[i % 2]);
                const bool whole = m.artifact_type.empty()
                                       ? m.extension_fields.empty()
                                       : m.extension_fields.size() == m.schema_version.major;
                if (!whole) ++failures[r];
                const auto listed = registry.getRegisteredArtifactTypes();
                // No writer touches PH6, so it must be listed exactly once and stay supported at
                // 1.0.0 throughout.
                if (std::count(listed.begin(), listed.end(), "PH6") != 1) ++failures[r];
                if (!registry.isArtifactSupported("PH6", {1, 0, 0})) ++failures[r];
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, std::vector<int>(2, 0));
}

}  // namespace
