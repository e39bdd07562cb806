#pragma once

#include <pybind11/pybind11.h>

#include <memory>

namespace trelk::bindings {

// A process-wide singleton reached through T::instance(): no constructor from
// Python, never destroyed by Python, and instance() hands out a reference.
template <typename T>
using SingletonClass = pybind11::class_<T, std::unique_ptr<T, pybind11::nodelete>>;

template <typename T>
SingletonClass<T> bindSingleton(pybind11::handle scope, const char* name) {
    SingletonClass<T> cls(scope, name);
    cls.def_static("instance", &T::instance, pybind11::return_value_policy::reference);
    return cls;
}

}  // namespace trelk::bindings
