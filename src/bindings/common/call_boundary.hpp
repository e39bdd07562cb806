#pragma once

#include "bindings/common/pybind.hpp"

#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>

#ifdef __GLIBCXX__
#include <cxxabi.h>
#endif

namespace trelk::bindings {

// What a failed call of a definition raises. The binding layer raises a
// native exception as the Python exception of its type, and reports every
// result it could not build with an error of its own. Two rules stand between,
// for every definition of a module:
//
// - A failure over a pending Python error raises that error. When Python runs
//   out of memory while the binding layer builds a result (a list of many
//   floats, a bytes object, a tuple), Python sets MemoryError and the layer
//   then reports TypeError "Unable to convert function return value to a
//   Python type! ..." or RuntimeError "Could not allocate list object!" and the
//   like over it; the caller gets the MemoryError.
// - An exception whose text is not UTF-8 (it names a path or a name given as
//   bytes) is raised with the same exception type, its text decoded as UTF-8
//   with a backslash escape for each byte that is not (b"\xff" reads "\xff"),
//   so that the message always prints. The layer alone would fail to make a
//   str of the text and raise UnicodeDecodeError in place of the failure.
//
// guardCalls(m), run once at the end of a module's registration, puts under
// these rules every definition the module registered: its functions, the
// constructors, methods, static methods and property accessors of its classes,
// and those of its submodules.
inline void guardCalls(pybind11::module_& m);

namespace call_boundary {

namespace py = pybind11;

using Impl = py::handle (*)(py::detail::function_call&);

// The binding layer's own call of each guarded definition, by its record.
// Filled while the module registers (interpreter lock held); only read after.
inline std::unordered_map<const py::detail::function_record*, Impl>& originalCalls() {
    static std::unordered_map<const py::detail::function_record*, Impl> calls;
    return calls;
}

template <typename E>
bool is(const std::exception& e) {
    return dynamic_cast<const E*>(&e) != nullptr;
}

// The Python exception type the binding layer raises for e.
inline PyObject* pythonTypeOf(const std::exception& e) {
    if (is<py::stop_iteration>(e)) return PyExc_StopIteration;
    if (is<py::index_error>(e) || is<std::out_of_range>(e)) return PyExc_IndexError;
    if (is<py::key_error>(e)) return PyExc_KeyError;
    if (is<py::value_error>(e)) return PyExc_ValueError;
    if (is<py::type_error>(e)) return PyExc_TypeError;
    if (is<py::buffer_error>(e)) return PyExc_BufferError;
    if (is<py::import_error>(e)) return PyExc_ImportError;
    if (is<py::attribute_error>(e)) return PyExc_AttributeError;
    if (is<py::builtin_exception>(e)) return PyExc_RuntimeError;  // the cast errors
    if (is<std::bad_alloc>(e)) return PyExc_MemoryError;
    if (is<std::domain_error>(e) || is<std::invalid_argument>(e) || is<std::length_error>(e) ||
        is<std::range_error>(e)) {
        return PyExc_ValueError;
    }
    if (is<std::overflow_error>(e)) return PyExc_OverflowError;
    return PyExc_RuntimeError;
}

// Sets the Python error for e when its text is not UTF-8 (or the error of
// decoding it) and returns true; false for a UTF-8 text, which the binding
// layer raises as it stands.
inline bool raiseUndecodableText(const std::exception& e) {
    const char* what = e.what();
    const auto length = static_cast<Py_ssize_t>(std::strlen(what));
    if (PyObject* text = PyUnicode_DecodeUTF8(what, length, nullptr)) {
        Py_DECREF(text);
        return false;
    }
    PyErr_Clear();
    PyObject* text = PyUnicode_DecodeUTF8(what, length, "backslashreplace");
    if (text != nullptr) {
        PyErr_SetObject(pythonTypeOf(e), text);
        Py_DECREF(text);
    }
    return true;
}

// Every guarded definition's record points here in place of its own call.
inline py::handle guardedCall(py::detail::function_call& call) {
    const Impl original = originalCalls().at(&call.func);
    py::handle result;
    try {
        result = original(call);
    } catch (const py::error_already_set&) {
        throw;
#ifdef __GLIBCXX__
    } catch (abi::__forced_unwind&) {
        throw;  // thread cancellation unwinds on
#endif
    } catch (const std::exception& e) {
        if (PyErr_Occurred() != nullptr || raiseUndecodableText(e)) throw py::error_already_set();
        throw;
    } catch (...) {
        if (PyErr_Occurred() != nullptr) throw py::error_already_set();
        throw;
    }
    if (!result && PyErr_Occurred() != nullptr) throw py::error_already_set();
    return result;
}

// The records of a function object of the binding layer (every overload).
inline void guardFunction(py::handle function) {
    function = py::detail::get_function(function);  // the function of a method
    if (!function || !PyCFunction_Check(function.ptr())) return;
    PyObject* self = PyCFunction_GET_SELF(function.ptr());
    if (self == nullptr) return;
    for (py::detail::function_record* record = py::detail::function_record_ptr_from_PyObject(self);
         record != nullptr; record = record->next) {
        if (record->impl == &guardedCall) continue;
        originalCalls().emplace(record, record->impl);
        record->impl = &guardedCall;
    }
}

// One entry of a module's or a class's dictionary.
inline void guardEntry(py::handle value) {
    if (PyObject_TypeCheck(value.ptr(), &PyProperty_Type)) {
        for (const char* accessor : {"fget", "fset", "fdel"}) guardFunction(value.attr(accessor));
    } else if (PyObject_TypeCheck(value.ptr(), &PyStaticMethod_Type)) {
        guardFunction(value.attr("__func__"));
    } else {
        guardFunction(value);
    }
}

inline bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The definitions in a namespace (a module's or a class's dictionary), and in
// the submodules and classes of the module named `owner` found there.
inline void guardNamespace(py::dict entries, const std::string& owner, std::unordered_set<PyObject*>& seen) {
    for (const auto& [name, value] : entries) {
        (void)name;
        if (!seen.insert(value.ptr()).second) continue;
        if (PyModule_Check(value.ptr())) {
            if (startsWith(py::str(value.attr("__name__")), owner + ".")) {
                guardNamespace(value.attr("__dict__"), owner, seen);
            }
        } else if (PyType_Check(value.ptr())) {
            const py::object module = py::getattr(value, "__module__", py::none());
            if (py::isinstance<py::str>(module) && startsWith(module.cast<std::string>(), owner)) {
                auto* type = reinterpret_cast<PyTypeObject*>(value.ptr());
                guardNamespace(py::reinterpret_borrow<py::dict>(type->tp_dict), owner, seen);
            }
        } else {
            guardEntry(value);
        }
    }
}

}  // namespace call_boundary

inline void guardCalls(pybind11::module_& m) {
    std::unordered_set<PyObject*> seen;
    call_boundary::guardNamespace(m.attr("__dict__"), pybind11::str(m.attr("__name__")), seen);
}

}  // namespace trelk::bindings
