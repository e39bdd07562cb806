#pragma once

#include "bindings/common/pybind.hpp"

namespace trelk::bindings {

// Objects that a manager hands out through std::shared_ptr, or that a registry
// keeps by shared ownership (the detectors of the anomaly manager, the
// components of the error-handling manager, feature caches), are registered
// with the smart holder:
//  - a method returning std::shared_ptr<T> gives Python real shared ownership:
//    an empty pointer becomes None, the same native object comes back as the
//    same Python object while that object lives, and a reference taken before
//    the manager replaces the object keeps the old object alive and usable;
//  - a std::shared_ptr<T> parameter shares ownership with the Python object it
//    came from, so a registry entry outlives the Python object; refuse None with
//    py::arg("name").none(false) where the registry needs an object.
// Never give such a T a unique-pointer holder: a shared-pointer result of a
// unique-pointer class is a non-owning view that dangles once the manager
// drops the object.
template <typename T>
using SharedClass = pybind11::classh<T>;

}  // namespace trelk::bindings
