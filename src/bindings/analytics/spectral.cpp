#include "bindings/analytics/submodules.hpp"

namespace trelk::bindings {

void registerSpectral(pybind11::module_& /*m*/) {}

}  // namespace trelk::bindings
