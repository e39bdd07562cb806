#include "bindings/analytics/submodules.hpp"

namespace trelk::bindings {

void registerAlgorithms(pybind11::module_& /*m*/) {}

}  // namespace trelk::bindings
