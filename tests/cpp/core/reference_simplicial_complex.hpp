/*
 * Models a simplicial complex for tests: simplices are kept in a vector in insertion order, and
 * their filtration values in a hash map keyed by simplex. add, remove and cleanup change both
 * containers together, so they always hold the same set and filtered can look up every listed
 * simplex.
 */
#pragma once

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/algebra/simplex.hpp"

namespace trelk::testing {

// A plain model of the simplicial complex: a list in insertion order searched
// linearly, with the pairwise scan for isolated members. Validation and the
// contract gate are left out; callers feed valid simplices.
class ReferenceComplex {
public:
    using Simplex = algebra::Simplex;

    // A duplicate keeps its original list position. With overwrite it only replaces the value, and
    // without overwrite the call does nothing.
    void add(const Simplex& s, double filtration, bool overwrite) {
        auto it = values_.find(s);
        if (it == values_.end()) {
            values_.emplace(s, filtration);
            list_.push_back(s);
        } else if (overwrite) {
            it->second = filtration;
        }
    }

    // An absent simplex is ignored. Removal is refused while s is a face of any member of higher
    // dimension, so the complex stays closed under faces.
    void remove(const Simplex& s) {
        auto it = std::find(list_.begin(), list_.end(), s);
        if (it == list_.end()) return;
        for (const Simplex& m : list_) {
            if (m.dimension() > s.dimension() && s.isFaceOf(m)) return;
        }
        list_.erase(it);
        values_.erase(s);
    }

    // Removes every member that shares no vertex with any other member. With fewer than two
    // members nothing is removed, so a lone simplex survives. All members are marked before any is
    // erased, so each test sees the full list.
    void cleanup() {
        if (list_.size() < 2) return;
        std::vector<Simplex> marked;
        for (std::size_t i = 0; i < list_.size(); ++i) {
            bool isolated = true;
            for (std::size_t j = 0; j < list_.size() && isolated; ++j) {
                if (i == j) continue;
                for (int v : list_[i].vertices()) {
                    if (list_[j].contains(v)) isolated = false;
                }
            }
            if (isolated) marked.push_back(list_[i]);
        }
        for (const Simplex& s : marked) {
            list_.erase(std::find(list_.begin(), list_.end(), s));
            values_.erase(s);
        }
    }

    std::vector<std::pair<Simplex, double>> filtered() const {
        std::vector<std::pair<Simplex, double>> out;
        // at() cannot miss, because every listed simplex has an entry in values_.
        for (const Simplex& s : list_) out.emplace_back(s, values_.at(s));
        return out;
    }

    const std::vector<Simplex>& list() const { return list_; }

private:
    std::vector<Simplex> list_;
    std::unordered_map<Simplex, double, Simplex::Hash> values_;
};

}  // namespace trelk::testing
