#pragma once

#include <ostream>

#include "core/algebra/simplex.hpp"

// Readable GoogleTest failure messages for simplices.
namespace trelk::algebra {
inline void PrintTo(const Simplex& simplex, std::ostream* os) { *os << simplex.toString(); }
}  // namespace trelk::algebra
