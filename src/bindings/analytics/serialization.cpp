#include "bindings/analytics/submodules.hpp"

namespace trelk::bindings {

void registerSerialization(pybind11::module_& /*m*/) {}

}  // namespace trelk::bindings
