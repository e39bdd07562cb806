#pragma once

#include <vector>

#include "bindings/common/pybind.hpp"

namespace trelk::bindings {

// The points of a PH5/PH6 engine call, converted as the persistence functions
// convert them (points_to_buffer, same checks and errors), as one vector per row.
std::vector<std::vector<double>> rows_from_python(pybind11::handle points);

// Registers PH5PH6Config, PH5PH6Metrics and PH5PH6Engine, in this order.
void registerPh5Ph6(pybind11::module_& m);

}  // namespace trelk::bindings
