#pragma once

#include "bindings/common/pybind.hpp"

#include <initializer_list>
#include <utility>

namespace trelk::bindings {

// Registers a classic enumeration (py::enum_ without py::arithmetic, not
// py::native_enum) over a scoped native enumeration: members in the given
// order, also exported into the enclosing scope (the submodule). The binding
// layer supplies the rest of the protocol: E(value) for any value of the
// underlying type (a value without member is named "???"), `value`, `name`,
// __int__, __index__, __hash__ (the value), equality only with the same
// enumeration, __getstate__/__setstate__ for pickling, repr "<E.NAME: value>",
// str "E.NAME", the read-only __members__ in member order and the type
// docstring "Members:" + "\n\n  NAME" per member.
//
// An enumeration is registered before any definition whose signature or
// default names it.
template <typename E>
pybind11::enum_<E> bindEnum(pybind11::handle scope, const char* name,
                            std::initializer_list<std::pair<const char*, E>> members) {
    pybind11::enum_<E> e(scope, name);
    for (const auto& [member_name, value] : members) e.value(member_name, value);
    e.export_values();
    return e;
}

}  // namespace trelk::bindings
