#pragma once

#include <cstddef>
#include <new>

// This test program replaces the global operator new (failing_new.cpp) so that
// a test can make one chosen allocation of the calling thread throw
// std::bad_alloc, and so check that an operation which runs out of memory at
// any of its allocations leaves its objects as they were.

namespace trelk::testing {

// While it lives, the calling thread's operator new throws std::bad_alloc at
// its call number `skip` (counting from 0) and at none after it; allocations of
// other threads are never affected. Not nestable.
class FailingNew {
public:
    explicit FailingNew(std::size_t skip);
    ~FailingNew();
    FailingNew(const FailingNew&) = delete;
    FailingNew& operator=(const FailingNew&) = delete;

    // The chosen allocation was reached (and failed).
    bool fired() const;
};

// Fails each allocation of op in turn: for n = 0, 1, 2 …, makes a subject with
// setup(), runs op(subject) with FailingNew(n) (a std::bad_alloc escaping op
// is caught), and calls check(subject, threw) when the failing allocation was
// reached. Stops at the first n that op no longer reaches and returns it: the
// number of allocations op makes.
template <typename Setup, typename Op, typename Check>
std::size_t failEachAllocation(Setup&& setup, Op&& op, Check&& check) {
    for (std::size_t n = 0;; ++n) {
        auto subject = setup();
        bool threw = false;
        bool fired = false;
        {
            const FailingNew failing(n);
            try {
                op(subject);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            fired = failing.fired();
        }
        if (!fired) return n;
        check(subject, threw);
    }
}

}  // namespace trelk::testing
