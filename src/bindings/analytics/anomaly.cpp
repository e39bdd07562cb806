#include "bindings/analytics/submodules.hpp"

namespace trelk::bindings {

void registerAnomaly(pybind11::module_& /*m*/) {}

}  // namespace trelk::bindings
