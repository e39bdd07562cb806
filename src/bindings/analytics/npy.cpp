#include "bindings/analytics/submodules.hpp"

namespace trelk::bindings {

void registerNpy(pybind11::module_& /*m*/) {}

}  // namespace trelk::bindings
