#include "bindings/analytics/submodules.hpp"

namespace trelk::bindings {

void registerThreading(pybind11::module_& /*m*/) {}

}  // namespace trelk::bindings
