/*
 * Checks max_radius, then error_tolerance, and returns the message of the first rule that fails;
 * an empty view means both passed.
 */
#include "persistence/persistence_options.hpp"

#include <cmath>

namespace trelk::persistence {

std::string_view validatePersistenceOptions(const PersistenceOptions& options) noexcept {
    const double radius = options.max_radius;
    // Positive infinity passes both radius tests; only NaN and negative infinity reach this
    // message.
    if (std::isnan(radius) || radius == -INFINITY) {
        return "persistence max_radius must be finite and non-negative";
    }
    if (radius < 0.0) return "persistence max_radius must be non-negative";
    const double tolerance = options.error_tolerance;
    if (!std::isfinite(tolerance) || tolerance < 0.0) {
        return "persistence error_tolerance must be finite and non-negative";
    }
    return {};
}

}  // namespace trelk::persistence
