#include "bindings/persistence/adapters.hpp"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "bindings/common/numpy_arrays.hpp"
#include "core/algebra/simplex.hpp"
#include "persistence/geometry/coordinate_bound.hpp"

namespace py = pybind11;

namespace trelk::bindings {

using persistence::PersistenceEvent;
using persistence::vietoris_rips::PointCloud;
using persistence::vietoris_rips::PointProblem;
using persistence::PersistenceEventType;
using persistence::PersistenceOptions;
using persistence::PersistenceResult;

namespace {

bool isFloat64Array(py::handle points) {
    return py::isinstance<py::array>(points) &&
           py::reinterpret_borrow<py::array>(points).dtype().equal(py::dtype::of<double>());
}

// Every error of one event names it by its position in the iteration:
// "event 2: " before the error's own text.
std::string eventLabel(std::size_t index) { return "event " + std::to_string(index) + ": "; }

const char* typeName(py::handle value) { return Py_TYPE(value.ptr())->tp_name; }

// Element 0 of an event: str, bytes or bytearray, then exactly "add" or "remove".
PersistenceEventType eventType(py::handle value, std::size_t index) {
    py::detail::make_caster<std::string> name;
    if (!name.load(value, true)) {
        // A str the conversion refuses (one with lone surrogates) names no type.
        if (PyUnicode_Check(value.ptr())) {
            throw std::invalid_argument(eventLabel(index) + "event type must be 'add' or 'remove'");
        }
        throw py::type_error(eventLabel(index) + "type must be str, bytes or bytearray, not " + typeName(value));
    }
    const std::string& text = name;
    if (text == "add") return PersistenceEventType::ADD;
    if (text == "remove") return PersistenceEventType::REMOVE;
    throw std::invalid_argument(eventLabel(index) + "event type must be 'add' or 'remove'");
}

// Element 1 of an event: what the binding layer converts to a list (any
// sequence but str and bytes, and generators, sets, dictionary views, map and
// zip objects), each element an int of 32 bits.
std::vector<int> eventVertices(py::handle value, std::size_t index) {
    py::detail::make_caster<std::vector<py::object>> items;
    if (!items.load(value, true)) {
        throw py::type_error(eventLabel(index) + "simplex must be a sequence of ints, not " + typeName(value));
    }
    const std::vector<py::object>& objects = items;
    std::vector<int> vertices;
    vertices.reserve(objects.size());
    for (const py::object& item : objects) {
        py::detail::make_caster<int> vertex;
        if (vertex.load(item, true)) {
            vertices.push_back(vertex);
            continue;
        }
        if (!PyIndex_Check(item.ptr())) {
            throw py::type_error(eventLabel(index) + "simplex vertex must be an int, not " + typeName(item));
        }
        const auto whole = py::reinterpret_steal<py::object>(PyNumber_Index(item.ptr()));
        if (!whole) throw py::error_already_set();
        throw py::value_error(eventLabel(index) + "simplex vertex " + py::str(whole).cast<std::string>() +
                              " is outside the 32-bit int range");
    }
    return vertices;
}

// Raises RuntimeError with the failure's text (message, or the code in decimal)
// or returns the dictionary of the payload.
py::dict resultToPython(const core::Result<PersistenceResult>& result) {
    if (result.code != 0) throw std::runtime_error(result.errorText());
    return persistence_result_to_dict(result.getValue());
}

}  // namespace

void check_persistence_options(const PersistenceOptions& options) {
    using persistence::records::OptionsProblem;
    switch (persistence::records::findOptionsProblem(options)) {
        case OptionsProblem::None:
            return;
        case OptionsProblem::RadiusNotFinite:
        case OptionsProblem::RadiusNegative:
            throw std::invalid_argument("max_radius must be finite and non-negative (inf allowed)");
        case OptionsProblem::ToleranceInvalid:
            throw std::invalid_argument("error_tolerance must be finite and non-negative");
    }
}

PointBuffer points_to_buffer(py::handle points) {
    py::array array;
    if (isFloat64Array(points)) {
        array = py::reinterpret_borrow<py::array>(points);
    } else {
        array = py::array::ensure(points);  // clears numpy's error on failure
        if (!array) throw std::invalid_argument("points must be a 2D array-like object");
    }
    if (array.ndim() != 2) throw std::invalid_argument("points must be a 2D array");
    // In place when already C-contiguous, aligned float64; otherwise one copy.
    // numpy's own error (a string that is no number, say) propagates.
    DoubleArray converted(array);
    const auto rows = static_cast<std::size_t>(converted.shape(0));
    const auto cols = static_cast<std::size_t>(converted.shape(1));
    if (rows == 0 || cols == 0) throw std::invalid_argument("points cannot be empty");
    const PointCloud cloud =
        check_point_buffer(converted.data(), static_cast<std::size_t>(converted.size()), rows, cols);
    return PointBuffer{std::move(converted), cloud};
}

PointCloud check_point_buffer(const double* data, std::size_t size, std::size_t rows, std::size_t cols) {
    const unsigned __int128 count = static_cast<unsigned __int128>(rows) * cols;
    if ((count >> 64) != 0) throw std::invalid_argument("points shape overflows size_t");
    if (size != static_cast<std::size_t>(count)) {
        throw std::invalid_argument("points size must equal rows * dimension");
    }
    const std::variant<PointCloud, PointProblem> checked = PointCloud::check({data, size}, cols);
    if (const PointCloud* cloud = std::get_if<PointCloud>(&checked)) return *cloud;
    switch (const PointProblem problem = std::get<PointProblem>(checked)) {
        case PointProblem::NonFiniteCoordinate:
            throw std::invalid_argument("points contain NaN or infinite values");
        case PointProblem::CoordinateBeyondBound:
            throw std::invalid_argument(persistence::vrCoordinateBoundMessage(cols));
        default:
            // What the front end reports for the rest (a count beyond its limit).
            throw std::runtime_error(persistence::vietoris_rips::pointProblemText(problem, cols));
    }
}

std::vector<PersistenceEvent> events_from_python(const py::iterable& events) {
    std::vector<PersistenceEvent> out;
    for (py::handle item : events) {
        const std::size_t index = out.size();
        py::tuple event;
        if (PyTuple_Check(item.ptr())) {
            event = py::reinterpret_borrow<py::tuple>(item);
        } else {
            // What the interpreter cannot iterate at all (the test of
            // PyObject_GetIter) is no event; an error raised while an
            // iterable item is read is the item's own and propagates.
            if (Py_TYPE(item.ptr())->tp_iter == nullptr && PySequence_Check(item.ptr()) == 0) {
                throw py::type_error(eventLabel(index) + "each event must be a tuple: (type, simplex), not " +
                                     typeName(item));
            }
            event = py::reinterpret_steal<py::tuple>(PySequence_Tuple(item.ptr()));
            if (!event) throw py::error_already_set();
        }
        if (event.size() != 2) {
            throw std::invalid_argument(eventLabel(index) + "each event must be a tuple: (type, simplex)");
        }

        const PersistenceEventType type = eventType(event[0], index);
        out.push_back({type, algebra::Simplex(eventVertices(event[1], index))});
    }
    return out;
}

py::dict persistence_result_to_dict(const PersistenceResult& result) {
    py::list pairs(result.pairs.size());
    for (std::size_t i = 0; i < result.pairs.size(); ++i) {
        const Pair& p = result.pairs[i];
        pairs[i] = py::make_tuple(p.birth, p.death, p.dimension);
    }
    py::list betti(result.betti_numbers.size());
    for (std::size_t i = 0; i < result.betti_numbers.size(); ++i) betti[i] = py::int_(result.betti_numbers[i]);

    const persistence::PersistenceDiagnostics& d = result.diagnostics;
    py::dict diagnostics;
    diagnostics["elapsed_ms"] = d.elapsed_ms;
    diagnostics["operations"] = d.operations;
    diagnostics["pairs"] = d.pairs;
    diagnostics["memory_bytes"] = d.memory_bytes;
    diagnostics["backend"] = static_cast<int>(d.backend);
    diagnostics["mode"] = static_cast<int>(d.mode);
    diagnostics["approximation_applied"] = d.approximation_applied;
    diagnostics["approximation_tolerance"] = d.approximation_tolerance;

    py::dict out;
    out["pairs"] = std::move(pairs);
    out["betti_numbers"] = std::move(betti);
    out["diagnostics"] = std::move(diagnostics);
    return out;
}

py::dict run_persistence(py::handle points, const PersistenceOptions& options,
                         persistence::vietoris_rips::FrontEndVariant variant) {
    check_persistence_options(options);
    const PointBuffer buffer = points_to_buffer(points);
    return resultToPython(persistence::vietoris_rips::computeCheckedCloud(
        buffer.cloud, persistence::vietoris_rips::variantOptions(variant, options)));
}

py::dict update_persistence(const py::iterable& events, const PersistenceOptions& options) {
    check_persistence_options(options);
    const std::vector<PersistenceEvent> stream = events_from_python(events);
    std::size_t refused = stream.size();
    const core::Result<PersistenceResult> result = persistence::updatePersistence(stream, options, &refused);
    // The replay's refusals (an empty simplex or a negative vertex, a coface
    // before its faces) name their event like the conversion errors above.
    if (result.code != 0 && refused < stream.size()) {
        throw std::runtime_error(eventLabel(refused) + result.errorText());
    }
    return resultToPython(result);
}

}  // namespace trelk::bindings
