#pragma once

#include <cstddef>
#include <vector>

#include "bindings/common/pybind.hpp"
#include "core/buffer_view.hpp"
#include "core/result.hpp"
#include "persistence/event_stream.hpp"
#include "persistence/front_end.hpp"
#include "persistence/persistence_options.hpp"
#include "persistence/persistence_result.hpp"

namespace trelk::bindings {

// The points of one call as a C-contiguous, aligned float64 array of shape
// (rows, cols): the caller's own array when it already is one, else a converted
// copy. `array` owns the memory that `data` points into.
struct PointBuffer {
    pybind11::object array;
    const double* data = nullptr;
    std::size_t rows = 0;
    std::size_t cols = 0;

    core::BufferView<const double> view() const { return {data, rows * cols}; }
};

using persistence::PointCloudEntryPoint;

// Throws std::invalid_argument for a max_radius that is NaN, -inf or negative
// (+inf and -0.0 pass), then for an error_tolerance that is not finite or negative.
void validate_persistence_options(double max_radius, double error_tolerance);

// Converts an array-like of points. A numpy array of float64 goes straight to
// the float64 conversion; anything else is first made an array of its natural
// element type (lists, tuples, nested sequences, scalars, buffer objects), so
// the number of dimensions is checked before the cast. Throws
// std::invalid_argument for input numpy cannot make an array of, for an array
// that is not two-dimensional, for zero rows or columns and for the failures of
// check_point_buffer; numpy's own error (e.g. a string that is not a number)
// propagates unchanged.
PointBuffer points_to_buffer(pybind11::handle points);

// Shape and value checks of a converted buffer, in order: rows * cols overflow,
// size != rows * cols, the first coordinate that is NaN or infinite, the first
// beyond the engine's bound for cols coordinates (persistence::vrCoordinateBound).
void check_point_buffer(const double* data, std::size_t size, std::size_t rows, std::size_t cols);

// Turns an iterable of (type, simplex) items into events, in iteration order.
// An item that is not a tuple is converted with tuple(item) (so lists work);
// the type is "add" or "remove" (str, bytes or bytearray, exact match, checked
// before the simplex); the simplex is any sequence of 32-bit ints, sorted and
// deduplicated. Throws std::invalid_argument for a wrong item length or type
// name, the binding layer's cast error for values of the wrong Python type, and
// lets Python errors of the iteration itself through.
std::vector<persistence::PersistenceEvent> events_from_python(const pybind11::iterable& events);

// {"pairs": [(birth, death, dimension), ...], "betti_numbers": [...],
//  "diagnostics": {...}} with keys in this order; backend and mode as ints.
pybind11::dict persistence_result_to_dict(const persistence::PersistenceResult& result);

// Options, then points, then the entry point; a failed result raises
// RuntimeError with its message (or its code in decimal).
pybind11::dict run_persistence(pybind11::handle points, const persistence::PersistenceOptions& options,
                               PointCloudEntryPoint entry_point);

// Options, then events, then the event-stream engine; failures as run_persistence.
pybind11::dict update_persistence(const pybind11::iterable& events,
                                  const persistence::PersistenceOptions& options);

}  // namespace trelk::bindings
