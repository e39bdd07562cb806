#pragma once

#include "bindings/common/pybind.hpp"

// The entry point of a module that runs in the main interpreter only.
//
// The binding layer keeps its registry per interpreter and, on this
// interpreter version, reaches it through the thread's main-interpreter state:
// its entry point, run in a subinterpreter, waits for the interpreter lock
// that the importing thread already holds, and the import never returns. The
// interpreter has no module slot to declare that subinterpreters are not
// supported, so the module's own entry point refuses them before anything of
// the binding layer runs, with the ImportError the interpreter raises for such
// modules where it has the slot. A module source renames the binding layer's
// entry point and then defines its own:
//
//     #define PyInit_name name_binding_entry
//     PYBIND11_MODULE(name, m) { ... }
//     #undef PyInit_name
//     TRELK_MAIN_INTERPRETER_MODULE(name, name_binding_entry)

namespace trelk::bindings {

// True in the main interpreter; elsewhere sets ImportError "module <name> does
// not support loading in subinterpreters" and returns false.
inline bool inMainInterpreter(const char* module_name) {
    if (PyInterpreterState_Get() == PyInterpreterState_Main()) return true;
    PyErr_Format(PyExc_ImportError, "module %s does not support loading in subinterpreters", module_name);
    return false;
}

}  // namespace trelk::bindings

#define TRELK_MAIN_INTERPRETER_MODULE(name, binding_entry)                          \
    extern "C" PYBIND11_EXPORT PyObject* PyInit_##name() {                          \
        if (!::trelk::bindings::inMainInterpreter(PYBIND11_TOSTRING(name))) return nullptr; \
        return binding_entry();                                                     \
    }
