#pragma once

#include <algorithm>
#include <vector>

#include "persistence/cohomology/simplex_entry.hpp"

namespace trelk::persistence::cohomology {

// The column under reduction: a binary heap of coboundary entries ordered by
// the filtration (earliest on top). Over the two-element field two copies of an
// entry cancel; cancellation is lazy and happens when the pivot is asked for.
class WorkingColumn {
public:
    void clear() noexcept {
        heap_.clear();
        held_ = false;
    }

    void push(const SimplexEntry& e) {
        heap_.push_back(e);
        std::push_heap(heap_.begin(), heap_.end(), later);
    }

    // The earliest entry that survives cancellation; false when the column is zero.
    bool pivot(SimplexEntry& out) {
        for (;;) {
            if (!held_) {
                if (heap_.empty()) return false;
                heldEntry_ = popTop();
                held_ = true;
            }
            if (!heap_.empty()) {
                const SimplexEntry& top = heap_.front();
                if (top.index == heldEntry_.index) {  // two copies cancel
                    popTop();
                    held_ = false;
                    continue;
                }
                if (earlierInFiltration(top, heldEntry_)) {
                    push(heldEntry_);
                    held_ = false;
                    continue;
                }
            }
            out = heldEntry_;
            return true;
        }
    }

    std::size_t capacityBytes() const noexcept { return heap_.capacity() * sizeof(SimplexEntry); }

private:
    static bool later(const SimplexEntry& a, const SimplexEntry& b) noexcept { return earlierInFiltration(b, a); }

    SimplexEntry popTop() {
        std::pop_heap(heap_.begin(), heap_.end(), later);
        const SimplexEntry e = heap_.back();
        heap_.pop_back();
        return e;
    }

    std::vector<SimplexEntry> heap_;
    SimplexEntry heldEntry_;
    bool held_ = false;
};

}  // namespace trelk::persistence::cohomology
