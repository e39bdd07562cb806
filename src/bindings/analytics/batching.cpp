#include "bindings/analytics/submodules.hpp"

namespace trelk::bindings {

void registerBatching(pybind11::module_& /*m*/) {}

}  // namespace trelk::bindings
