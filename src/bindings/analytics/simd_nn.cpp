#include "bindings/analytics/submodules.hpp"

namespace trelk::bindings {

void registerSimdNn(pybind11::module_& /*m*/) {}

}  // namespace trelk::bindings
