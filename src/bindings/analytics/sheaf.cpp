#include "bindings/analytics/submodules.hpp"

namespace trelk::bindings {

void registerSheaf(pybind11::module_& /*m*/) {}

}  // namespace trelk::bindings
