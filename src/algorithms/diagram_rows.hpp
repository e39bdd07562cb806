#pragma once

// What the diagram vectorisations (persistence_landscape, persistence_image,
// betti_curve) share: the reading of a diagram span, the rows that count, the
// conversion of real grid quantities to int and the bound on result sizes.

#include <cmath>
#include <cstddef>

namespace trelk::algorithms::detail {

// A diagram is a span of 2n values read as n rows (birth, death). Refuses a
// span that cannot hold them with std::invalid_argument: "diagram size
// overflows size_t" when 2n does not fit, "diagram span is smaller than
// 2 * n" when it is shorter.
void check_diagram_span(std::size_t size, std::size_t n);

// A row counts for the landscape and the image when its birth and death are
// finite and the death lies strictly after the birth.
template <typename T>
bool qualifies(T birth, T death) {
    return std::isfinite(birth) && std::isfinite(death) && death > birth;
}

// v truncated toward zero to int, saturating at the int limits; NaN gives 0.
// (A plain conversion of NaN or of a value beyond the int range is undefined.)
int saturating_int(double v);

// Refuses with std::invalid_argument label + " result is too large" a result
// of `rows` rows of `cols` doubles when it would hold more than 2^28 values
// (2 GiB), each row also counted as three values for its vector header (so
// that a huge number of empty rows is refused too).
void check_result_size(std::size_t rows, std::size_t cols, const char* label);

}  // namespace trelk::algorithms::detail
