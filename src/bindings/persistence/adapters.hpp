#pragma once

#include <vector>

#include "bindings/common/pybind.hpp"
#include "core/result.hpp"
#include "persistence/exact/event_stream.hpp"
#include "persistence/records/persistence_options.hpp"
#include "persistence/records/persistence_result.hpp"
#include "persistence/vietoris_rips/front_end.hpp"
#include "persistence/vietoris_rips/point_cloud.hpp"

namespace trelk::bindings {

// The points of one call as a checked cloud over a C-contiguous, aligned
// float64 array of shape (rows, cols): the caller's own array when it already
// is one, else a converted copy. `array` owns the memory the cloud views.
struct PointBuffer {
    pybind11::object array;
    persistence::vietoris_rips::PointCloud cloud;
};

// Raises ValueError for options the native check refuses
// (records::findOptionsProblem): "max_radius must be finite and non-negative
// (inf allowed)" for a NaN, -inf or negative radius, then "error_tolerance must
// be finite and non-negative".
void check_persistence_options(const persistence::PersistenceOptions& options);

// Converts an array-like of points. A numpy array of float64 goes straight to
// the float64 conversion; anything else is first made an array of its natural
// element type (lists, tuples, nested sequences, scalars, buffer objects), so
// the number of dimensions is checked before the cast. Throws
// std::invalid_argument for input numpy cannot make an array of, for an array
// that is not two-dimensional, for zero rows or columns and for the failures of
// check_point_buffer; numpy's own error (e.g. a string that is not a number)
// propagates unchanged.
PointBuffer points_to_buffer(pybind11::handle points);

// The checks of a converted buffer, in order: rows * cols overflow, size !=
// rows * cols (std::invalid_argument), then the native point check
// (vietoris_rips::PointCloud::check) with its problems as the Python texts:
// std::invalid_argument "points contain NaN or infinite values" for a
// coordinate that is not finite, the bound's message for one beyond
// persistence::vrCoordinateBound(cols); std::runtime_error with the native text
// for any other problem (too many points).
persistence::vietoris_rips::PointCloud check_point_buffer(const double* data, std::size_t size, std::size_t rows,
                                                          std::size_t cols);

// Turns an iterable of (type, simplex) items into events, in iteration order.
// An item that is not a tuple is converted with tuple(item) (so lists work);
// the type is "add" or "remove" (str, bytes or bytearray, exact match, checked
// before the simplex); the simplex is any sequence of 32-bit ints, sorted and
// deduplicated. Throws std::invalid_argument for a wrong item length or type
// name; TypeError for an item that is not iterable, a type or simplex of the
// wrong Python type and a vertex that is no int, ValueError for an int vertex
// beyond 32 bits; every text begins "event <position from 0>: ". Python
// errors raised by the iteration itself or by the caller's objects while they
// are read go through unchanged.
std::vector<persistence::PersistenceEvent> events_from_python(const pybind11::iterable& events);

// {"pairs": [(birth, death, dimension), ...], "betti_numbers": [...],
//  "diagnostics": {...}} with keys in this order; backend and mode as ints.
pybind11::dict persistence_result_to_dict(const persistence::PersistenceResult& result);

// Options, then points, each checked once, then the front end's computation
// of the variant; a failed result raises RuntimeError with its message (or its
// code in decimal).
pybind11::dict run_persistence(pybind11::handle points, const persistence::PersistenceOptions& options,
                               persistence::vietoris_rips::FrontEndVariant variant);

// Options, then events, then the event-stream engine; failures as
// run_persistence, except that a failure of one event (refused simplex,
// missing face) raises RuntimeError "event <position>: " and the engine's text.
pybind11::dict update_persistence(const pybind11::iterable& events,
                                  const persistence::PersistenceOptions& options);

}  // namespace trelk::bindings
