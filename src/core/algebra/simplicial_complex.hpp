#pragma once

#include <cstddef>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/algebra/simplex.hpp"
#include "core/determinism/determinism_contract.hpp"

namespace trelk::algebra {

// Simplices in insertion order, each with one finite filtration value. The
// complex does not close itself under faces: adding a simplex adds only it.
// Members are non-empty with non-negative vertex ids; a simplex added without
// a value gets its dimension.
//
// Gated operations take a determinism contract last and throw std::runtime_error
// "cannot satisfy simplicial complex determinism contract" for a contract the
// gate refuses (level STRICT), before anything else is checked.
//
// Membership and filtration lookups are hash lookups; removals and the
// isolated-member cleanup go through a vertex -> members index, so replaying
// long add/remove streams stays linear in the events.
class SimplicialComplex {
public:
    using Contract = core::DeterminismContract;

    // Inserts the simplex with filtration = its dimension; a member keeps its value.
    void addSimplex(const Simplex& simplex, const Contract& contract = Contract());
    // Inserts the simplex, or overwrites the value of a member in place.
    void addSimplexWithFiltration(const Simplex& simplex, double filtration, const Contract& contract = Contract());
    // addSimplexWithFiltration without the gate.
    void setFiltration(const Simplex& simplex, double filtration);
    // Removes a member unless it is a face of a member of higher dimension; an
    // absent simplex or such a face is left alone silently.
    void removeSimplex(const Simplex& simplex, const Contract& contract = Contract());
    // With two or more members, removes every member sharing no vertex with
    // another member (all judged before any removal).
    void cleanupIsolatedSimplices(const Contract& contract = Contract());
    void clear();

    std::size_t size() const noexcept { return live_count_; }
    std::size_t numSimplices() const noexcept { return live_count_; }
    // The members in insertion order.
    std::vector<Simplex> getSimplices(const Contract& contract = Contract()) const;
    // Largest member dimension; -1 when empty.
    int maxDimension() const noexcept;
    // Members of dimension d in insertion order; empty for negative d.
    std::vector<Simplex> simplicesOfDimension(int d, const Contract& contract = Contract()) const;
    // The stored value; for a non-member its dimension. Validates nothing.
    double getFiltration(const Simplex& simplex) const;
    std::vector<std::pair<Simplex, double>> getFilteredSimplices(const Contract& contract = Contract()) const;

    // Membership lookups (no gate, no validation).
    bool contains(const Simplex& simplex) const { return slot_of_.count(simplex) != 0; }
    // Position in insertion order among the current members.
    std::optional<std::size_t> indexOf(const Simplex& simplex) const;
    // The stored value of a member; nothing for a non-member.
    std::optional<double> findFiltration(const Simplex& simplex) const;
    // Calls visit(const Simplex&, double filtration) for each member in insertion order.
    template <typename Visit>
    void forEachSimplex(Visit&& visit) const {
        for (const Slot& slot : slots_) {
            if (slot.live) visit(slot.simplex, slot.filtration);
        }
    }

private:
    // A member's place in insertion order. Removal only marks the slot dead; dead
    // slots are dropped together once they outnumber the members.
    struct Slot {
        Simplex simplex;
        double filtration = 0.0;
        bool live = true;
    };
    // Slots holding a vertex (dead ones included until the next compaction) and
    // how many of them are live.
    struct VertexMembers {
        std::vector<std::size_t> slots;
        std::size_t live = 0;
    };

    void checkGate(const Contract& contract) const;
    void insertOrAssign(const Simplex& simplex, double filtration, bool overwrite);
    void eraseSlot(std::size_t slot);
    bool hasHigherCoface(const Simplex& simplex) const;
    void compactIfSparse();
    // Number of live slots before `slot` (a Fenwick tree over the live flags).
    std::size_t liveBefore(std::size_t slot) const;
    void appendLiveFlag();
    void clearLiveFlag(std::size_t slot);

    std::vector<Slot> slots_;
    std::unordered_map<Simplex, std::size_t, Simplex::Hash> slot_of_;
    std::unordered_map<int, VertexMembers> members_of_vertex_;
    std::vector<std::size_t> live_tree_;   // Fenwick tree, 1-based over slots_
    std::vector<std::size_t> count_of_dimension_;
    std::size_t live_count_ = 0;
};

}  // namespace trelk::algebra
