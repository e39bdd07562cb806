#include "bindings/analytics/submodules.hpp"

namespace trelk::bindings {

void registerMemory(pybind11::module_& /*m*/) {}

}  // namespace trelk::bindings
