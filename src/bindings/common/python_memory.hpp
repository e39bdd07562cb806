#pragma once

#include "bindings/common/pybind.hpp"

#include <exception>

namespace trelk::bindings {

// Building Python objects when Python runs out of memory. A Python allocation
// that fails sets MemoryError, and the binding layer then reports an error of
// its own over it: a result its casters could not convert (a list of many
// floats, say) raises TypeError "Unable to convert function return value to a
// Python type! ...", and a py::list or py::int_ that could not be created
// throws RuntimeError "Could not allocate list object!" and the like. The
// helpers below raise the pending Python error itself, so exhausted memory
// reaches the caller as MemoryError wherever it happens.

// Runs `build`, which creates Python objects, and returns its result; a
// failure over a pending Python error raises that error.
template <typename Build>
auto buildPython(Build&& build) -> decltype(build()) {
    try {
        return build();
    } catch (const pybind11::error_already_set&) {
        throw;
    } catch (const std::exception&) {
        if (PyErr_Occurred() != nullptr) throw pybind11::error_already_set();
        throw;
    }
}

// `value` as a new Python object, converted by the binding layer's caster as a
// definition's result is, under the rule of buildPython.
template <typename T>
pybind11::object toPython(const T& value) {
    return buildPython([&value] {
        pybind11::handle converted =
            pybind11::detail::make_caster<T>::cast(value, pybind11::return_value_policy::copy, pybind11::handle());
        if (!converted) {
            if (PyErr_Occurred() != nullptr) throw pybind11::error_already_set();
            throw pybind11::cast_error("Unable to convert a native value to a Python object");
        }
        return pybind11::reinterpret_steal<pybind11::object>(converted);
    });
}

}  // namespace trelk::bindings
