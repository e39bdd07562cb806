#pragma once

#include "bindings/common/pybind.hpp"

// One registration function per submodule of trelk_extras, each defined in the
// source file of the same name (conventions: README.md beside this header).
namespace trelk::bindings {

void registerNpy(pybind11::module_& m);
void registerThreading(pybind11::module_& m);
void registerSimdNn(pybind11::module_& m);
void registerBatching(pybind11::module_& m);
void registerCache(pybind11::module_& m);
void registerFiltration(pybind11::module_& m);
void registerAnomaly(pybind11::module_& m);
void registerError(pybind11::module_& m);
void registerMemory(pybind11::module_& m);
void registerSpectral(pybind11::module_& m);
void registerSheaf(pybind11::module_& m);
void registerParallel(pybind11::module_& m);
void registerGpu(pybind11::module_& m);
void registerMorphism(pybind11::module_& m);
void registerCompression(pybind11::module_& m);
void registerAlgorithms(pybind11::module_& m);
void registerSerialization(pybind11::module_& m);

}  // namespace trelk::bindings
