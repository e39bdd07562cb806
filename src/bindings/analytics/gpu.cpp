#include "bindings/analytics/submodules.hpp"

namespace trelk::bindings {

void registerGpu(pybind11::module_& /*m*/) {}

}  // namespace trelk::bindings
