/*
 * Builds the named VrPlan presets and picks one from the requested algorithm, the cloud size and
 * the dimension. Each preset starts from the defaulted fields (no pre-step, exact builder,
 * cohomology, by-dimension order) and overrides only what differs. collapsed layers the collapse
 * on top of the small-input preset. selectVrPath is noexcept and falls back to the standard plan
 * for anything it does not match.
 */
#include "persistence/vietoris_rips/vr_plan.hpp"

namespace trelk::persistence::vietoris_rips {

using common::VRAlgorithm;
using finishing::PairOrder;

// small_input_limit only matters together with the SmallInput builder; the other presets leave it
// at 0.
VrPlan VrPlan::smallInput(std::size_t limit) {
    VrPlan plan;
    plan.graph = GraphBuilder::SmallInput;
    plan.small_input_limit = limit;
    plan.order = PairOrder::ByDimensionBirthDeath;
    return plan;
}

VrPlan VrPlan::standard() { return VrPlan{}; }

VrPlan VrPlan::explicitComplex() {
    VrPlan plan;
    plan.reducer = Reducer::Explicit;
    plan.order = PairOrder::ByDimensionBirthDeath;
    return plan;
}

// The order stays at the default ByDimension, unlike explicitComplex. A count of 0 is passed on as
// the field's own rule for choosing the count.
VrPlan VrPlan::landmarkComplex(std::uint64_t count) {
    VrPlan plan;
    plan.pre_step = PreStep::Landmarks;
    plan.landmark_count = count;
    plan.reducer = Reducer::Explicit;
    return plan;
}

// The small-input limit is always the AUTO limit of 200 here, whatever limit other callers use.
VrPlan VrPlan::collapsed(const EdgeCollapsePlan& collapse) {
    VrPlan plan = smallInput(kAutoSmallInputLimit);
    plan.pre_step = PreStep::EdgeCollapse;
    plan.collapse = collapse;
    return plan;
}

namespace {

constexpr std::size_t kSmallestMediumCloud = 512;
constexpr std::size_t kSmallestWitnessCloud = 5000;

// AUTO and DISPATCH share this; for example, 150 points of 3 coordinates get the small-input plan
// and 201 points get the standard plan.
VrPlan autoPlan(std::size_t n, bool fewCoordinates) {
    return fewCoordinates && n <= kAutoSmallInputLimit ? VrPlan::smallInput(kAutoSmallInputLimit) : VrPlan::standard();
}

}  // namespace

VrPlan selectVrPath(std::size_t n, std::size_t dimension, VRAlgorithm algorithm) noexcept {
    const bool fewCoordinates = dimension <= kSmallInputMaxDimension;
    switch (algorithm) {
        case VRAlgorithm::AUTO:
        case VRAlgorithm::DISPATCH:
            return autoPlan(n, fewCoordinates);
        case VRAlgorithm::SMALL_SIMD:
            // For example, 1024 points of 16 coordinates take small input; 1025 points, or 17
            // coordinates, take standard.
            return fewCoordinates && n <= kSmallInputLimit ? VrPlan::smallInput(kSmallInputLimit) : VrPlan::standard();
        case VRAlgorithm::MEDIUM_HYBRID:
            // For example, 400 or 12000 points give standard, 2000 points give explicit whatever
            // the dimension, 600 points of 3 coordinates give small input, and 600 points of 20
            // coordinates give standard.
            if (n < kSmallestMediumCloud || n > kLargestExplicitCloud) return VrPlan::standard();
            if (n >= kSmallestExplicitCloud) return VrPlan::explicitComplex();
            return fewCoordinates ? VrPlan::smallInput(kSmallInputLimit) : VrPlan::standard();
        case VRAlgorithm::LARGE_WITNESS:
            if (n < kSmallestWitnessCloud) return VrPlan::standard();
            // 5000 to 10000 points give the explicit complex; 10001 points give landmarks.
            return n <= kLargestExplicitCloud ? VrPlan::explicitComplex() : VrPlan::landmarkComplex(0);
        case VRAlgorithm::STANDARD:
            break;
    }
    // Reached for STANDARD and for any out-of-range value, since the switch has no default.
    return VrPlan::standard();
}

}  // namespace trelk::persistence::vietoris_rips
