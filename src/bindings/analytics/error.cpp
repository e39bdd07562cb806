#include "bindings/analytics/submodules.hpp"

namespace trelk::bindings {

void registerError(pybind11::module_& /*m*/) {}

}  // namespace trelk::bindings
