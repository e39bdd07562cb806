#include "bindings/analytics/submodules.hpp"

namespace trelk::bindings {

void registerCompression(pybind11::module_& /*m*/) {}

}  // namespace trelk::bindings
