/*
 * Validates persistence options: findOptionsProblem runs the checks in a fixed order and returns
 * the first problem found, and validatePersistenceOptions maps that problem to its refusal text,
 * or to an empty view when there is none.
 */
#include "persistence/records/persistence_options.hpp"

#include <cmath>

namespace trelk::persistence {

namespace records {

OptionsProblem findOptionsProblem(const PersistenceOptions& options) noexcept {
    const double radius = options.max_radius;
    // +inf is not caught here, so it passes on to mean no threshold. NaN and -inf are caught
    // before the sign check, so -inf gets the "finite" message rather than the "negative" one.
    if (std::isnan(radius) || radius == -INFINITY) return OptionsProblem::RadiusNotFinite;
    if (radius < 0.0) return OptionsProblem::RadiusNegative;
    const double tolerance = options.error_tolerance;
    if (!std::isfinite(tolerance) || tolerance < 0.0) return OptionsProblem::ToleranceInvalid;
    return OptionsProblem::None;
}

}  // namespace records

std::string_view validatePersistenceOptions(const PersistenceOptions& options) noexcept {
    switch (records::findOptionsProblem(options)) {
        case records::OptionsProblem::None:
            break;
        case records::OptionsProblem::RadiusNotFinite:
            return "persistence max_radius must be finite and non-negative";
        case records::OptionsProblem::RadiusNegative:
            return "persistence max_radius must be non-negative";
        case records::OptionsProblem::ToleranceInvalid:
            return "persistence error_tolerance must be finite and non-negative";
    }
    return {};
}

}  // namespace trelk::persistence
