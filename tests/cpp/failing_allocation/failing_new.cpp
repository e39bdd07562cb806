#include "failing_allocation/failing_new.hpp"

#include <cstdlib>
#include <new>

namespace {

// Calls of operator new on this thread left before the failing one; negative
// while no FailingNew is armed.
thread_local long long countdown = -1;
thread_local bool failed = false;

}  // namespace

namespace trelk::testing {

FailingNew::FailingNew(std::size_t skip) {
    countdown = static_cast<long long>(skip);
    failed = false;
}

FailingNew::~FailingNew() { countdown = -1; }

bool FailingNew::fired() const { return failed; }

}  // namespace trelk::testing

// The library's other forms (arrays, nothrow, sized delete) forward to these
// two; the aligned forms keep their own allocation and are never made to fail.
void* operator new(std::size_t size) {
    if (countdown >= 0 && countdown-- == 0) {
        failed = true;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }

void operator delete(void* p, std::size_t) noexcept { std::free(p); }
