#include "bindings/analytics/submodules.hpp"

namespace trelk::bindings {

void registerCache(pybind11::module_& /*m*/) {}

}  // namespace trelk::bindings
