#include "bindings/analytics/submodules.hpp"

namespace trelk::bindings {

void registerFiltration(pybind11::module_& /*m*/) {}

}  // namespace trelk::bindings
