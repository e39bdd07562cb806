#pragma once

#include "bindings/common/pybind.hpp"

namespace trelk::bindings {

// Registers PH5PH6Config, PH5PH6Metrics and PH5PH6Engine, in this order.
void registerPh5Ph6(pybind11::module_& m);

}  // namespace trelk::bindings
