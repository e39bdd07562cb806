#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace trelk::summary {

// A fixed-capacity condensation of a persistence result with its own packed
// little-endian byte form (at most 523 bytes, always under the 1024-byte
// budget). The producer decides what the numbers mean; this record fixes their
// order, limits, encoding and validity rules. Only the first `*_count` entries
// of each array are meaningful.
struct CompactSummary {
    static constexpr std::size_t kMaxPairs = 10;
    static constexpr std::size_t kMaxBetti = 5;
    static constexpr std::size_t kMaxEntries = 10;
    static constexpr std::size_t kMaxHighdimBetti = 8;
    static constexpr std::size_t kHighdimDimensions = 8;
    static constexpr std::size_t kSizeLimit = 1024;

    struct SummaryPair {
        float birth = 0.0f;
        float death = 0.0f;  // +infinity for a class that never dies
        std::uint8_t dimension = 0;
        float lifetime = 0.0f;  // +infinity allowed
    };

    struct ValueEntry {
        float value = 0.0f;
        std::uint16_t code = 0;
    };

    struct HighDimExtension {
        std::array<std::uint16_t, kMaxHighdimBetti> highdim_betti{};
        std::uint8_t highdim_betti_count = 0;
        std::array<std::array<float, 4>, kHighdimDimensions> highdim_lifetime_stats{};
        std::array<float, kHighdimDimensions> dimension_complexity{};
        std::array<float, kHighdimDimensions> dimension_scores{};
        bool extension_flag = false;
        std::uint8_t extension_level = 0;
        std::array<float, 5> extension_metrics{};

        std::vector<std::uint8_t> serializeExtension() const;
        // All or nothing: false (malformed input) leaves the extension unchanged.
        bool deserializeExtension(const std::vector<std::uint8_t>& bytes);
        std::size_t extensionSizeBytes() const;
    };

    std::array<SummaryPair, kMaxPairs> pairs{};
    std::uint8_t pair_count = 0;
    std::array<std::uint16_t, kMaxBetti> betti_numbers{};
    std::uint8_t betti_count = 0;
    std::array<ValueEntry, kMaxEntries> entries{};
    std::uint8_t entry_count = 0;
    std::array<float, 3> stats{};
    std::array<std::uint64_t, 2> counters{};
    float extra_value = 0.0f;
    std::uint16_t extra_code = 0;
    float extra_score = 0.0f;
    bool has_highdim_extension = false;
    HighDimExtension highdim_extension{};

    // The byte form. Counts a producer set above their capacity are written
    // clamped to the capacity, so the output never reads past the arrays.
    std::vector<std::uint8_t> serialize() const;
    // Fills the summary from a byte form; true on success. All or nothing:
    // false leaves the summary unchanged. On success the fields beyond the read
    // counts (and, without the extension flag, the extension member) keep their
    // previous values.
    bool deserialize(const std::vector<std::uint8_t>& bytes);
    std::size_t sizeBytes() const;
    bool isValid() const;
    bool isUnderSizeLimit() const;

    const HighDimExtension& getHighdimExtension() const { return highdim_extension; }
    void setHighdimExtension(const HighDimExtension& extension);
    void clearHighdimExtension();
    // The dimension accessors read the extension member whatever the flag.
    std::uint16_t getHighdimBetti(std::uint8_t i) const;
    const std::array<float, 4>& getLifetimeStats(std::uint8_t d) const;
    float getDimensionComplexity(std::uint8_t d) const;
};

}  // namespace trelk::summary
