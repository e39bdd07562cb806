#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <utility>

namespace trelk::bindings {

// Registers a classic enumeration (no arithmetic): members in the given order,
// also exported into the enclosing scope. The binding layer supplies the rest of
// the protocol: construction from any int ("???" names), equality only within
// the enumeration, hashing, pickling, repr/str and __members__.
template <typename E>
pybind11::enum_<E> bindEnum(pybind11::handle scope, const char* name,
                            std::initializer_list<std::pair<const char*, E>> members) {
    pybind11::enum_<E> e(scope, name);
    for (const auto& [member_name, value] : members) e.value(member_name, value);
    e.export_values();
    return e;
}

}  // namespace trelk::bindings
