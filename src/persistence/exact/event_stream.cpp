#include "persistence/exact/event_stream.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "core/algebra/simplicial_complex.hpp"
#include "core/error_code.hpp"
#include "core/result.hpp"
#include "persistence/exact/incremental_exact.hpp"
#include "persistence/finishing/finishing.hpp"

namespace trelk::persistence {

namespace {

using algebra::Simplex;
using algebra::SimplicialComplex;
using Outcome = core::Result<PersistenceResult>;

constexpr const char* kBadSimplex = "persistence event simplex must be non-empty and non-negative";
constexpr const char* kFaceMissing = "persistence event stream must add simplex faces before cofaces";

bool usableSimplex(const Simplex& simplex) {
    // Vertex lists are sorted: the first id is the smallest.
    return !simplex.empty() && simplex[0] >= 0;
}

// Applies one event; false when an ADD misses a face. Face membership is a
// hash lookup in the complex, so a replay stays linear in the events. The
// faces are built one at a time and the check stops at the first missing one:
// a simplex of k vertices whose faces are absent costs one face of k - 1
// vertices, not all k of them (k^2 vertices at once).
bool applyEvent(SimplicialComplex& complex, const PersistenceEvent& event, const SimplicialComplex::Contract& contract) {
    if (event.type != PersistenceEventType::ADD) {
        complex.removeSimplex(event.simplex, contract);
        return true;
    }
    const std::size_t vertices = event.simplex.numVertices();
    if (vertices > 1) {
        for (std::size_t k = 1; k <= vertices; ++k) {
            if (!complex.contains(event.simplex.boundary(k))) return false;
        }
    }
    complex.addSimplex(event.simplex, contract);
    return true;
}

}  // namespace

core::Result<PersistenceResult> updatePersistence(const std::vector<PersistenceEvent>& events,
                                                  const PersistenceOptions& options) {
    return updatePersistence(events, options, nullptr);
}

core::Result<PersistenceResult> updatePersistence(const std::vector<PersistenceEvent>& events,
                                                  const PersistenceOptions& options, std::size_t* refused_event) {
    std::size_t unused = 0;
    std::size_t& refused = refused_event != nullptr ? *refused_event : unused;
    refused = events.size();
    const std::string_view invalid = validatePersistenceOptions(options);
    if (!invalid.empty()) return Outcome::failure(optimization::PH_INVALID_INPUT, std::string(invalid));

    const auto start = std::chrono::steady_clock::now();
    SimplicialComplex complex;
    const SimplicialComplex::Contract contract;  // level BASIC: the complex's gate passes
    for (std::size_t position = 0; position < events.size(); ++position) {
        const PersistenceEvent& event = events[position];
        if (!usableSimplex(event.simplex)) {
            refused = position;
            return Outcome::failure(optimization::PH_INVALID_INPUT, kBadSimplex);
        }
        try {
            if (!applyEvent(complex, event, contract)) {
                refused = position;
                return Outcome::failure(optimization::PH_INVALID_INPUT, kFaceMissing);
            }
        } catch (const std::exception& e) {
            refused = position;
            return Outcome::failure(optimization::ErrorCode::PH_ABORT, core::reportedText(e));
        }
    }

    ExactPersistenceResult exact = computeExactPersistenceZ2(complex, options.max_dim);
    finishing::ResultRules rules;
    rules.operations = exact.column_additions;
    rules.memory_extra_bytes = 32 * static_cast<std::uint64_t>(events.size());
    PersistenceResult result = finishing::finishResult(std::move(exact.pairs), options, rules, start);
    return Outcome::success(std::move(result));
}

}  // namespace trelk::persistence
