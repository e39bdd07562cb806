#pragma once

// The binding layer, as every binding source file sees it. A conversion of a
// vector, map, complex number or numpy array must be compiled with the same
// casters in every translation unit of a module: a file that converts
// std::vector<T> without pybind11/stl.h instantiates another caster under the
// same name (an ODR violation that shows up as wrong conversions, defaults that
// fail to convert at import, or crashes). So binding files include this header
// and never a pybind11 header of their own.
#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
