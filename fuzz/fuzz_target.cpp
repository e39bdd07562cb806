/*
 * Keeps the registry that TRELK_FUZZ_TARGET registrations fill and the report that aborts on a
 * broken property.
 */
#include "fuzz_target.hpp"

#include <cstdio>
#include <cstdlib>

namespace trelk::fuzz {

std::vector<Target>& targets() {
    // A function-local static exists before any registration's static initializer, in any
    // translation unit, appends to it.
    static std::vector<Target> all;
    return all;
}

void fail(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: fuzz property broken: %s\n", file, line, condition);
    std::abort();
}

}  // namespace trelk::fuzz
