/*
 * Validates a configuration, then buildSheaf checks the position and dimension lists and computes
 * their total dimension. It builds the stalks through the parallel builder when use_parallel is
 * set and all dimensions are equal, otherwise as zero-filled stalks, and commits everything only
 * after building succeeds. computeCohomology and applyMorphism require a prior build. The first
 * checks the cocycle length against the stored total; the second checks ids and the input length
 * against the stored dimensions.
 */
#include "sheaf/sheaf_engine.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>

#include "core/steady_clock.hpp"
#include "sheaf/parallel/parallel_sheaf_builder.hpp"
#include "sheaf/parallel/stalk_data.hpp"

namespace trelk::sheaf {

using parallel::StalkData;

namespace {

// Upper bound that keeps stalk counts and ids within int before they are cast.
constexpr std::size_t kIntMax = static_cast<std::size_t>(std::numeric_limits<int>::max());

// Tests for overflow before each addition, and the first negative dimension throws at once; for
// example {3, 4} gives 7.
std::size_t totalDimension(const std::vector<int>& dims) {
    std::size_t total = 0;
    for (int dim : dims) {
        if (dim < 0) throw std::invalid_argument("Stalk dimensions must be non-negative");
        const auto d = static_cast<std::size_t>(dim);
        if (d > std::numeric_limits<std::size_t>::max() - total)
            throw std::length_error("Total stalk dimension exceeds size_t limits");
        total += d;
    }
    return total;
}

std::vector<StalkData> builderStalks(std::size_t count, int dim, int num_threads) {
    // The builder's config takes an int count, so larger counts are refused before the cast.
    if (count > kIntMax) throw std::length_error("stalk count exceeds int range");
    parallel::ParallelSheafBuilder builder({static_cast<int>(count), dim, true, num_threads});
    builder.build();
    return builder.getStalks();
}

std::vector<StalkData> zeroStalks(const std::vector<int>& dims) {
    // Ids run from 0 to size - 1, so a size of INT_MAX + 1 still gives every id an int.
    if (dims.size() > kIntMax + 1) throw std::length_error("stalk id exceeds int range");
    std::vector<StalkData> stalks;
    stalks.reserve(dims.size());
    for (std::size_t i = 0; i < dims.size(); ++i) stalks.emplace_back(static_cast<int>(i), dims[i]);
    return stalks;
}

}  // namespace

// built guards every query, and total_dimension caches the sum of dims for the cocycle check.
struct SheafEngine::Impl {
    SheafConfig config;
    std::vector<Point> positions;
    std::vector<int> dims;
    std::vector<StalkData> stalks;
    std::size_t total_dimension = 0;
    bool built = false;

    void requireBuilt() const {
        if (!built) throw std::runtime_error("SheafEngine::buildSheaf must be called before computation");
    }
};

SheafEngine::SheafEngine(const SheafConfig& config) : impl_(std::make_unique<Impl>()) {
    // gpu_batch_size must be at least 1, while the other three fields may be 0.
    if (config.num_stalks < 0 || config.stalk_dimension < 0 || config.num_threads < 0 || config.gpu_batch_size < 1)
        throw std::invalid_argument("SheafConfig contains an invalid negative or zero field");
    impl_->config = config;
}

SheafEngine::~SheafEngine() = default;
SheafEngine::SheafEngine(SheafEngine&&) noexcept = default;
SheafEngine& SheafEngine::operator=(SheafEngine&&) noexcept = default;

void SheafEngine::buildSheaf(const std::vector<Point>& positions, const std::vector<int>& dims) {
    const SheafConfig& config = impl_->config;
    // The checks run in this order, so a length mismatch is reported before any configuration
    // mismatch; a num_stalks or stalk_dimension of 0 disables its own check.
    if (positions.size() != dims.size())
        throw std::invalid_argument("stalk_positions and stalk_dimensions sizes differ");
    if (config.num_stalks > 0 && dims.size() != static_cast<std::size_t>(config.num_stalks))
        throw std::invalid_argument("stalk count does not match SheafConfig::num_stalks");
    if (config.stalk_dimension > 0 &&
        std::any_of(dims.begin(), dims.end(), [&](int d) { return d != config.stalk_dimension; }))
        throw std::invalid_argument("stalk dimensions do not match SheafConfig::stalk_dimension");
    // Computed before building, so a negative or overflowing dimension throws before any stalk is
    // allocated.
    const std::size_t total = totalDimension(dims);

    // Everything is built aside and committed at the end, so that a failure
    // while building (a length error, exhausted memory) changes nothing.
    const bool equal = std::adjacent_find(dims.begin(), dims.end(), std::not_equal_to<>()) == dims.end();
    std::vector<StalkData> stalks = config.use_parallel && equal
                                        ? builderStalks(dims.size(), dims.empty() ? 0 : dims.front(), config.num_threads)
                                        : zeroStalks(dims);
    // The copies are made before the commit, since copying can throw and the commit below does
    // not.
    std::vector<Point> new_positions = positions;
    std::vector<int> new_dims = dims;

    // Only assignments and moves follow, so the engine cannot be left half-updated.
    impl_->total_dimension = total;
    impl_->positions = std::move(new_positions);
    impl_->dims = std::move(new_dims);
    impl_->stalks = std::move(stalks);
    impl_->built = true;
}

// The timed span covers the length check and the copy of the cocycle.
SheafResult SheafEngine::computeCohomology(const std::vector<float>& cocycle) const {
    impl_->requireBuilt();
    const auto start = std::chrono::steady_clock::now();
    if (cocycle.size() != impl_->total_dimension)
        throw std::invalid_argument("cocycle length does not match total stalk dimension");
    SheafResult result;
    result.cohomology = cocycle;
    result.success = true;
    result.computation_time_ms = core::millisecondsSince(start);
    return result;
}

void SheafEngine::applyMorphism(int from, int to, const std::vector<float>& input, std::vector<float>& output) const {
    impl_->requireBuilt();
    const std::size_t count = impl_->stalks.size();
    // Ids are checked against the stalk count first, so out_of_range takes precedence over the
    // from != to error.
    const auto outside = [count](int id) { return id < 0 || static_cast<std::size_t>(id) >= count; };
    if (outside(from) || outside(to)) throw std::out_of_range("stalk id is out of range");
    if (from != to) throw std::invalid_argument("No restriction map is registered between the requested stalks");
    // from can index dims because stalks and dims were committed together with equal lengths.
    if (input.size() != static_cast<std::size_t>(impl_->dims[static_cast<std::size_t>(from)]))
        throw std::invalid_argument("morphism input length does not match the stalk dimension");
    // Plain copy assignment, which also works when output and input are the same vector.
    output = input;
}

}  // namespace trelk::sheaf
