#include "bindings/analytics/submodules.hpp"

namespace trelk::bindings {

void registerMorphism(pybind11::module_& /*m*/) {}

}  // namespace trelk::bindings
