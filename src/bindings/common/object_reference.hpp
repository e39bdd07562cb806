#pragma once

#include "bindings/common/pybind.hpp"

#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace trelk::bindings {

// A registered object that an operation takes by reference, passed as None.
// The binding layer refuses None for a reference parameter with its TypeError
// for incompatible arguments. Where the operation refuses it with RuntimeError
// instead, before anything else is looked at, the parameter is bound as a
// pointer (which the binding layer sets to null for None) and handed on
// through requireObject: null raises RuntimeError "<name> must be a <Python
// type>, not None"; an object of another type is still refused by the binding
// layer with the TypeError.
template <typename T>
T& requireObject(T* object, const char* name) {
    if (object != nullptr) return *object;
    const auto* type = pybind11::detail::get_type_info(typeid(std::remove_cv_t<T>));
    throw std::runtime_error(std::string(name) + " must be a " + (type != nullptr ? type->type->tp_name : "object") +
                             ", not None");
}

}  // namespace trelk::bindings
