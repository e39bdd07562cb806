#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/algebra/simplex.hpp"
#include "core/result.hpp"
#include "persistence/records/persistence_options.hpp"
#include "persistence/records/persistence_result.hpp"

namespace trelk::persistence {

// Every value other than ADD acts as REMOVE.
enum class PersistenceEventType : std::int32_t {
    ADD = 0,
    REMOVE = 1,
};

// One step of an event stream.
struct PersistenceEvent {
    PersistenceEventType type = PersistenceEventType::ADD;
    algebra::Simplex simplex;
};

// Replays the events in order into an empty simplicial complex (an added
// simplex takes its dimension as filtration value; removing an absent simplex
// or a face of a larger member changes nothing) and returns the exact
// persistence over the two-element field of the result, with Betti numbers
// of the kept pairs and diagnostics (operations = column additions).
// Failures (code, text):
//   0x604 the options' validation text;
//   0x604 "persistence event simplex must be non-empty and non-negative",
//         for any event type;
//   0x604 "persistence event stream must add simplex faces before cofaces",
//         an ADD whose codimension-1 faces are not all present;
//   0x600 the text of a std::exception raised while replaying (std::bad_alloc
//         propagates).
core::Result<PersistenceResult> updatePersistence(const std::vector<PersistenceEvent>& events,
                                                  const PersistenceOptions& options);

// The same, and tells which event a failure belongs to: *refused_event is the
// position in `events` of the event whose simplex was refused, whose face was
// missing or whose replay threw; events.size() when no single event is to
// blame (a success, or options refused before any event was looked at).
core::Result<PersistenceResult> updatePersistence(const std::vector<PersistenceEvent>& events,
                                                  const PersistenceOptions& options, std::size_t* refused_event);

}  // namespace trelk::persistence
