/*
 * Stores a simplicial complex as an append-only vector of slots, where a removal only marks its
 * slot dead. A hash map finds a member's slot. A per-vertex index lists the slots holding each
 * vertex, so coface and isolation checks scan only nearby members. A Fenwick tree over the live
 * flags turns a slot into the member's position among current members. Each insertion updates all
 * of these together, and compaction renumbers the slots and rebuilds the index and the tree once
 * dead slots dominate.
 */
#include "core/algebra/simplicial_complex.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/determinism/determinism_enforcer.hpp"

namespace trelk::algebra {

namespace {

// Insertions, setFiltration and removals accept only non-empty simplices with
// non-negative ids.
void validateSimplex(const Simplex& simplex) {
    if (simplex.empty()) throw std::invalid_argument("simplex must contain at least one vertex");
    if (simplex[0] < 0) throw std::invalid_argument("simplex vertices must be non-negative");  // sorted: smallest first
}

void validateFiltration(double filtration) {
    if (!std::isfinite(filtration)) throw std::invalid_argument("simplex filtration must be finite");
}

// Lowest set bit of i through two's complement, e.g. lowBit(12) = 4 and lowBit(6) = 2.
constexpr std::size_t lowBit(std::size_t i) { return i & (~i + 1); }

}  // namespace

void SimplicialComplex::checkGate(const Contract& contract) const {
    if (!core::DeterminismEnforcer::passesGate(contract)) {
        throw std::runtime_error("cannot satisfy simplicial complex determinism contract");
    }
}

void SimplicialComplex::addSimplex(const Simplex& simplex, const Contract& contract) {
    checkGate(contract);
    validateSimplex(simplex);
    // overwrite = false, so re-adding a member keeps its stored value; a new {0, 1, 2} gets 2.0.
    insertOrAssign(simplex, static_cast<double>(simplex.dimension()), false);
}

void SimplicialComplex::addSimplexWithFiltration(const Simplex& simplex, double filtration, const Contract& contract) {
    checkGate(contract);
    setFiltration(simplex, filtration);
}

void SimplicialComplex::setFiltration(const Simplex& simplex, double filtration) {
    validateSimplex(simplex);
    validateFiltration(filtration);
    insertOrAssign(simplex, filtration, true);
}

void SimplicialComplex::insertOrAssign(const Simplex& simplex, double filtration, bool overwrite) {
    // The offered value is the next slot number, where a new member will land; on a hit the map is
    // unchanged and at most the filtration is rewritten.
    const auto [it, inserted] = slot_of_.try_emplace(simplex, slots_.size());
    if (!inserted) {
        if (overwrite) slots_[it->second].filtration = filtration;
        return;
    }
    const std::size_t slot = slots_.size();
    // The slot is pushed before appendLiveFlag because the tree step reads slots_.size() as the
    // new node number.
    slots_.push_back(Slot{simplex, filtration, true});
    appendLiveFlag();
    for (int v : simplex.vertices()) {
        VertexMembers& members = members_of_vertex_[v];
        members.slots.push_back(slot);
        ++members.live;
    }
    const std::size_t d = simplex.dimension();
    if (count_of_dimension_.size() <= d) count_of_dimension_.resize(d + 1, 0);
    ++count_of_dimension_[d];
    ++live_count_;
}

bool SimplicialComplex::hasHigherCoface(const Simplex& simplex) const {
    // Every member containing the simplex holds each of its vertices: scan the
    // members of its least used vertex.
    const VertexMembers* rarest = nullptr;
    for (int v : simplex.vertices()) {
        const auto it = members_of_vertex_.find(v);
        if (it == members_of_vertex_.end()) return false;
        if (rarest == nullptr || it->second.slots.size() < rarest->slots.size()) rarest = &it->second;
    }
    for (std::size_t slot : rarest->slots) {
        const Slot& member = slots_[slot];
        // Dead slots can still be listed, so live is checked; the dimension test excludes the
        // simplex itself.
        if (member.live && member.simplex.dimension() > simplex.dimension() && simplex.isFaceOf(member.simplex)) {
            return true;
        }
    }
    return false;
}

void SimplicialComplex::removeSimplex(const Simplex& simplex, const Contract& contract) {
    checkGate(contract);
    validateSimplex(simplex);
    const auto it = slot_of_.find(simplex);
    // An absent simplex, or a face of a higher-dimensional member, is left in place without error.
    if (it == slot_of_.end() || hasHigherCoface(simplex)) return;
    eraseSlot(it->second);
    compactIfSparse();
}

void SimplicialComplex::eraseSlot(std::size_t slot) {
    Slot& member = slots_[slot];
    for (int v : member.simplex.vertices()) {
        const auto it = members_of_vertex_.find(v);
        // A vertex without members drops its list, dead slots included.
        if (--it->second.live == 0) members_of_vertex_.erase(it);
    }
    --count_of_dimension_[member.simplex.dimension()];
    // The hash entry is erased while member.simplex still holds the key; the simplex is cleared
    // only afterwards.
    slot_of_.erase(member.simplex);
    clearLiveFlag(slot);
    member.live = false;
    member.simplex = Simplex();
    --live_count_;
}

void SimplicialComplex::cleanupIsolatedSimplices(const Contract& contract) {
    checkGate(contract);
    // With fewer than two members nothing counts as isolated, so a lone member survives.
    if (live_count_ < 2) return;
    // A member is isolated when it is the only member holding each of its vertices.
    std::vector<std::size_t> isolated;
    // All members are judged before any erasure, against the index as it stands; the at() lookup
    // finds an entry because every vertex of a live member has one.
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
        const Slot& member = slots_[slot];
        if (!member.live) continue;
        const auto& vertices = member.simplex.vertices();
        if (std::all_of(vertices.begin(), vertices.end(),
                        [&](int v) { return members_of_vertex_.at(v).live == 1; })) {
            isolated.push_back(slot);
        }
    }
    for (std::size_t slot : isolated) eraseSlot(slot);
    compactIfSparse();
}

void SimplicialComplex::clear() {
    slots_.clear();
    slot_of_.clear();
    members_of_vertex_.clear();
    live_tree_.clear();
    count_of_dimension_.clear();
    live_count_ = 0;
}

void SimplicialComplex::compactIfSparse() {
    const std::size_t dead = slots_.size() - live_count_;
    // Compacts only when dead slots outnumber live ones and number at least 64; e.g. 30 live and
    // 70 dead compacts, while 10 live and 60 dead does not.
    if (dead <= live_count_ || dead < 64) return;
    std::vector<Slot> kept;
    kept.reserve(live_count_);
    for (Slot& slot : slots_) {
        if (slot.live) kept.push_back(std::move(slot));
    }
    slots_ = std::move(kept);
    members_of_vertex_.clear();
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
        // Survivors keep their relative order, so only their slot numbers change; the vertex index
        // is rebuilt without the dead slots.
        slot_of_.at(slots_[slot].simplex) = slot;
        for (int v : slots_[slot].simplex.vertices()) {
            VertexMembers& members = members_of_vertex_[v];
            members.slots.push_back(slot);
            ++members.live;
        }
    }
    // All slots live: node i of the Fenwick tree covers lowBit(i) slots.
    live_tree_.assign(slots_.size() + 1, 0);
    for (std::size_t i = 1; i <= slots_.size(); ++i) live_tree_[i] = lowBit(i);
}

void SimplicialComplex::appendLiveFlag() {
    // New node i = slots_.size() covers slots (i - lowBit(i), i]: the new live
    // flag plus the live slots in (i - lowBit(i), i - 1].
    if (live_tree_.empty()) live_tree_.push_back(0);
    const std::size_t i = slots_.size();
    // Node i stands for slot i - 1. For i = 6, lowBit is 2 and the node covers slots 4 and 5: 1 +
    // liveBefore(5) - liveBefore(4). For i = 4 it covers slots 0 to 3.
    live_tree_.push_back(1 + liveBefore(i - 1) - liveBefore(i - lowBit(i)));
}

void SimplicialComplex::clearLiveFlag(std::size_t slot) {
    // Slot s sits at node s + 1; stepping up by lowBit reaches every node whose range includes it.
    for (std::size_t i = slot + 1; i < live_tree_.size(); i += lowBit(i)) --live_tree_[i];
}

std::size_t SimplicialComplex::liveBefore(std::size_t slot) const {
    std::size_t count = 0;
    // Sums disjoint ranges; e.g. slot = 7 adds nodes 7, 6 and 4, which together cover slots 0 to
    // 6.
    for (std::size_t i = slot; i > 0; i -= lowBit(i)) count += live_tree_[i];
    return count;
}

std::vector<Simplex> SimplicialComplex::getSimplices(const Contract& contract) const {
    checkGate(contract);
    std::vector<Simplex> result;
    result.reserve(live_count_);
    forEachSimplex([&](const Simplex& simplex, double) { result.push_back(simplex); });
    return result;
}

int SimplicialComplex::maxDimension() const noexcept {
    // Scans from the top because counts for high dimensions can fall to zero after removals while
    // the vector keeps its length.
    for (std::size_t d = count_of_dimension_.size(); d > 0; --d) {
        if (count_of_dimension_[d - 1] > 0) return static_cast<int>(d - 1);
    }
    return -1;
}

std::vector<Simplex> SimplicialComplex::simplicesOfDimension(int d, const Contract& contract) const {
    checkGate(contract);
    std::vector<Simplex> result;
    if (d < 0) return result;
    const auto wanted = static_cast<std::size_t>(d);
    forEachSimplex([&](const Simplex& simplex, double) {
        if (simplex.dimension() == wanted) result.push_back(simplex);
    });
    return result;
}

double SimplicialComplex::getFiltration(const Simplex& simplex) const {
    // Non-members, including empty or invalid simplices, fall back to their dimension.
    return findFiltration(simplex).value_or(static_cast<double>(simplex.dimension()));
}

std::optional<double> SimplicialComplex::findFiltration(const Simplex& simplex) const {
    const auto it = slot_of_.find(simplex);
    if (it == slot_of_.end()) return std::nullopt;
    return slots_[it->second].filtration;
}

std::optional<std::size_t> SimplicialComplex::indexOf(const Simplex& simplex) const {
    const auto it = slot_of_.find(simplex);
    if (it == slot_of_.end()) return std::nullopt;
    // With slots 0 and 2 live and slot 1 dead, the member in slot 2 gets index 1.
    return liveBefore(it->second);
}

std::vector<std::pair<Simplex, double>> SimplicialComplex::getFilteredSimplices(const Contract& contract) const {
    checkGate(contract);
    std::vector<std::pair<Simplex, double>> result;
    result.reserve(live_count_);
    forEachSimplex([&](const Simplex& simplex, double filtration) { result.emplace_back(simplex, filtration); });
    return result;
}

}  // namespace trelk::algebra
