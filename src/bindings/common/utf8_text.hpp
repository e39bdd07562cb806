#pragma once

#include "bindings/common/pybind.hpp"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace trelk::bindings {

// The binding layer takes bytes and bytearray for a std::string byte for byte,
// but turns every std::string back into str by strict UTF-8 decoding. Text a
// native object keeps from bytes that are not UTF-8 would make each later read
// of it (a getter, a report, a statistics record) raise UnicodeDecodeError, so
// such text is refused where it enters: with TypeError, as an argument of the
// wrong type.

// Throws TypeError unless `text` decodes as UTF-8 exactly as the conversion
// back to str decodes it.
inline void requireUtf8(std::string_view text) {
    PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    if (decoded == nullptr) {
        PyErr_Clear();
        throw pybind11::type_error("text must be str or UTF-8 encoded bytes");
    }
    Py_DECREF(decoded);
}

// Every text in a value of a field or argument type: strings, the elements of
// vectors, the keys and values of maps. Other values hold no text.
template <typename T>
void requireUtf8Text(const T&) {}
inline void requireUtf8Text(const std::string& text) { requireUtf8(text); }
template <typename V>
void requireUtf8Text(const std::vector<V>& values);
template <typename K, typename V>
void requireUtf8Text(const std::unordered_map<K, V>& map);

template <typename V>
void requireUtf8Text(const std::vector<V>& values) {
    for (const V& value : values) requireUtf8Text(value);
}

template <typename K, typename V>
void requireUtf8Text(const std::unordered_map<K, V>& map) {
    for (const auto& [key, value] : map) {
        requireUtf8Text(key);
        requireUtf8Text(value);
    }
}

// The method with its text arguments checked before the call; bound like the
// method itself (same argument names, types and result).
template <typename C, typename R, typename... A>
auto checkingText(R (C::*method)(A...)) {
    return [method](C& self, A... args) -> R {
        (requireUtf8Text(args), ...);
        return (self.*method)(std::forward<A>(args)...);
    };
}

// def_readwrite for a field holding text: the same property, whose setter
// refuses text that is not UTF-8 and then leaves the field unchanged.
template <typename T, typename F, typename... Options>
void defTextField(pybind11::class_<T, Options...>& cls, const char* name, F T::*field) {
    namespace py = pybind11;
    py::cpp_function get([field](const T& self) -> const F& { return self.*field; }, py::is_method(cls));
    py::cpp_function set(
        [field](T& self, const F& value) {
            requireUtf8Text(value);
            self.*field = value;
        },
        py::is_method(cls));
    cls.def_property(name, get, set, py::return_value_policy::reference_internal);
}

}  // namespace trelk::bindings
