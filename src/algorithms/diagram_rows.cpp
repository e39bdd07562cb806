/*
 * Diagram span length, int saturation and result-size checks for the diagram vectorisations.
 */
#include "algorithms/diagram_rows.hpp"

#include <climits>
#include <stdexcept>
#include <string>

#include "algorithms/checks.hpp"

namespace trelk::algorithms::detail {

void check_diagram_span(std::size_t size, std::size_t n) {
    // checked_multiply supplies the "diagram size overflows size_t" message before the length is
    // compared.
    if (size < checked_multiply(n, 2, "diagram")) {
        throw std::invalid_argument("diagram span is smaller than 2 * n");
    }
}

int saturating_int(double v) {
    if (std::isnan(v)) return 0;
    // INT_MAX and INT_MIN are exact in double, so 2147483647.5 saturates to INT_MAX.
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

void check_result_size(std::size_t rows, std::size_t cols, const char* label) {
    constexpr std::size_t kLimit = std::size_t{1} << 28;
    std::size_t perRow = 0;
    std::size_t total = 0;
    // Example: 1000 rows of 5 columns count 1000 * 8 = 8000 values, far under 2^28.
    if (__builtin_add_overflow(cols, std::size_t{3}, &perRow) || __builtin_mul_overflow(rows, perRow, &total) ||
        total > kLimit) {
        throw std::invalid_argument(std::string(label) + " result is too large");
    }
}

}  // namespace trelk::algorithms::detail
