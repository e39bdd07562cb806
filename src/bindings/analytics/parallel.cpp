#include "bindings/analytics/submodules.hpp"

namespace trelk::bindings {

void registerParallel(pybind11::module_& /*m*/) {}

}  // namespace trelk::bindings
