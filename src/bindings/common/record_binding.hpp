#pragma once

#include "bindings/common/pybind.hpp"

#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

namespace trelk::bindings {

// A plain record: the class with its no-argument constructor, which runs the
// native default constructor (default member values; value-initialised fields
// otherwise). Add the fields in their table order with def_readwrite (or
// def_readonly for read-only fields): their getters return a field of a
// registered class type as a reference into the owner (which it keeps alive),
// enumeration values as new instances, and copy every number, string, list and
// dict into a new Python object on each read.
template <typename T, typename... Options>
pybind11::class_<T, Options...> bindRecord(pybind11::handle scope, const char* name) {
    pybind11::class_<T, Options...> cls(scope, name);
    cls.def(pybind11::init<>());
    return cls;
}

namespace detail {

// True when Python holds an object that refers to one of the elements.
template <typename E>
bool anyElementHasPythonObject(std::vector<E>& elements) {
    const auto* type = pybind11::detail::get_type_info(typeid(E));
    if (type == nullptr) return false;
    for (E& element : elements) {
        auto existing = pybind11::reinterpret_steal<pybind11::object>(
            pybind11::detail::find_registered_python_instance(&element, type));
        if (existing) return true;
    }
    return false;
}

}  // namespace detail

// A record field holding a vector of registered records (E registered before).
// Each read gives a new list whose elements are not copies: each refers to the
// record stored at its position in the owner (setting a field through it
// changes the owner) and keeps the owner alive. An assignment converts the
// sequence into new copies and replaces the whole stored vector; when Python
// still holds element objects of the replaced vector, that vector is kept alive
// with the owner, so such an object stays bound to a record the owner owns and
// never reaches released storage.
template <typename T, typename E, typename... Options>
void defRecordList(pybind11::class_<T, Options...>& cls, const char* name, std::vector<E> T::*field) {
    namespace py = pybind11;
    cls.def_property(
        name,
        [field](py::handle self) {
            T& owner = self.cast<T&>();
            py::list out;
            for (E& element : owner.*field)
                out.append(py::cast(&element, py::return_value_policy::reference_internal, self));
            return out;
        },
        [field](py::handle self, std::vector<E> values) {
            T& owner = self.cast<T&>();
            auto replaced = std::make_unique<std::vector<E>>(std::move(owner.*field));
            owner.*field = std::move(values);
            if (!detail::anyElementHasPythonObject(*replaced)) return;
            py::capsule keeper(replaced.get(), [](void* p) { delete static_cast<std::vector<E>*>(p); });
            replaced.release();
            py::detail::keep_alive_impl(self, keeper);
        });
}

}  // namespace trelk::bindings
