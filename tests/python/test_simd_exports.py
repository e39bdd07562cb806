"""Both modules carry the kernel table, its C filler and the scalar kernels as
exported symbols, usable by native code that loads the module."""
import ctypes

import numpy as np
import pytest

import pytrelk_internal
import trelk_extras

MODULES = [pytrelk_internal, trelk_extras]

# Slot order of the table.
SLOTS = (
    "memcpy memset add sub mul scale axpy fmad reduce_sum reduce_max reduce_min dot norm2 "
    "sqdiff_sum abs neg sqrt exp log relu sigmoid tanh min max clamp "
    "fmad_f32 add_f32 sub_f32 mul_f32 scale_f32 axpy_f32 reduce_sum_f32 reduce_max_f32 "
    "reduce_min_f32 dot_f32 norm2_f32 neg_f32 sqrt_f32 exp_f32 log_f32 sigmoid_f32 tanh_f32 "
    "abs_f32 relu_f32 min_f32 max_f32 clamp_f32 sqdiff_sum_f32 euclidean_f32 cosine_f32 "
    "gemv_f32 ger_f32 "
    "add_f16 sub_f16 mul_f16 scale_f16 axpy_f16 fmad_f16 reduce_sum_f16 reduce_max_f16 "
    "reduce_min_f16 dot_f16 norm2_f16 neg_f16 sqrt_f16 exp_f16 log_f16 relu_f16 sigmoid_f16 "
    "tanh_f16 abs_f16 min_f16 max_f16 clamp_f16 sqdiff_sum_f16 gemv_f16 ger_f16 quantize_f16 "
    "dequantize_f16 gemv ger"
).split()

TABLE_SYMBOL = "_ZN5trelk4simd4SIMDE"  # trelk::simd::SIMD


def test_slot_list_has_81_distinct_names():
    assert len(SLOTS) == 81 and len(set(SLOTS)) == 81


@pytest.mark.parametrize("module", MODULES, ids=lambda m: m.__name__)
def test_table_filler_and_kernels_are_exported(module, exported_symbols):
    names = exported_symbols(module)
    assert "trelk_simd_assign_scalar" in names
    assert "trelk::simd::SIMD" in names
    for fn in ("simd_init", "detect_simd_arch", "simd_arch_name"):
        assert f"trelk::simd::{fn}" in names
    missing = [k for k in SLOTS if f"trelk::simd::scalar::{k}" not in names]
    assert missing == []


def _library(module):
    # The module is already loaded; dlopen hands back the same library.
    return ctypes.CDLL(module.__file__)


@pytest.mark.parametrize("module", MODULES, ids=lambda m: m.__name__)
def test_assign_scalar_fills_a_table_of_the_callers_own(module):
    lib = _library(module)
    table = (ctypes.c_void_p * 81)()
    lib.trelk_simd_assign_scalar.argtypes = [ctypes.c_void_p]
    lib.trelk_simd_assign_scalar.restype = None
    lib.trelk_simd_assign_scalar(ctypes.addressof(table))
    assert all(table), [SLOTS[i] for i, p in enumerate(table) if not p]

    # Slot 2 is `add`: a[i] += b[i] over doubles.
    add = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)(table[SLOTS.index("add")])
    a = np.array([1.0, 2.5, -3.0])
    b = np.array([0.5, 0.25, 3.0])
    add(a.ctypes.data, b.ctypes.data, a.size)
    np.testing.assert_array_equal(a, [1.5, 2.75, 0.0])


def test_persistence_module_never_fills_its_table():
    table = (ctypes.c_void_p * 81).in_dll(_library(pytrelk_internal), TABLE_SYMBOL)
    assert not any(table)
