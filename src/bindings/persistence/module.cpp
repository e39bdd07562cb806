// Entry point of pytrelk_internal. The binding layer's multi-phase module
// machinery supplies the interpreter-version check, the module cache and the
// "initialization failed" chaining; this body runs once per interpreter.
#include <pybind11/pybind11.h>

#include <cstdlib>

namespace py = pybind11;

PYBIND11_MODULE(pytrelk_internal, m) {
    m.doc() = "Trelk persistence bindings";
    // Asks any GPU BLAS the process may load for deterministic workspaces.
    (void)::setenv("CUBLAS_WORKSPACE_CONFIG", ":4096:8", 1);
}
