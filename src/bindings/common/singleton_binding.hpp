#pragma once

#include "bindings/common/pybind.hpp"

#include <memory>

namespace trelk::bindings {

// A process-wide singleton reached through the static T::instance() returning
// T&. The holder never deletes, no constructor is registered (calling the class
// raises TypeError "<module>.<Name>: No constructor defined!"), and instance()
// hands out a reference: Python never owns or destroys the object, and while one
// Python object for it lives every call returns that same object. Pass the
// docstring of instance() as `instance_doc`.
template <typename T>
using SingletonClass = pybind11::class_<T, std::unique_ptr<T, pybind11::nodelete>>;

template <typename T>
SingletonClass<T> bindSingleton(pybind11::handle scope, const char* name,
                                const char* instance_doc = nullptr) {
    SingletonClass<T> cls(scope, name);
    cls.def_static("instance", &T::instance, pybind11::return_value_policy::reference, instance_doc);
    return cls;
}

}  // namespace trelk::bindings
