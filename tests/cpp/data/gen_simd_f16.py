#!/usr/bin/env python3
"""Writes simd_f16.txt: inputs and expected results of the half-precision
kernels, computed with numpy's float16/float32 types and the C library's
expf/logf/tanhf.

The rule checked: every half value is widened to float32, the formula runs in
float32 with one rounding per operation, in ascending index order, and a result
stored into a half array is rounded to float16 once (numpy's own conversion).
Reductions return float32.

Each line is a name followed by values in hex: 4 digits for a float16, 8 for a
float32, 2 for a byte. `quantize_f16.all.bits8` covers every one of the 65536
half bit patterns in order and is run-length coded as `code*count` tokens.

Run from anywhere: python3 tests/cpp/data/gen_simd_f16.py
"""
import ctypes
import os

import numpy as np

f16 = np.float16
f32 = np.float32

libm = ctypes.CDLL("libm.so.6")
for _name in ("expf", "logf", "tanhf"):
    getattr(libm, _name).restype = ctypes.c_float
    getattr(libm, _name).argtypes = [ctypes.c_float]


def libm_map(name, v32):
    fn = getattr(libm, name)
    return np.array([fn(float(v)) for v in v32], dtype=f32)


def halves(bits):
    return np.array(bits, dtype=np.uint16).view(f16)


SPECIALS = halves([
    0x0000, 0x8000, 0x3C00, 0xBC00, 0x3800, 0x7BFF, 0xFBFF, 0x0400, 0x0001,
    0x83FF, 0x7C00, 0xFC00, 0x7E00, 0xFE00, 0x7E01, 0x6800, 0x2E66, 0x068E,
    0xC200, 0x3555, 0x7BFE, 0x3C01, 0x0002,
])


def wide_input(rng):
    """Special values, uniformly random bit patterns (NaNs, subnormals and
    infinities included) and values of similar magnitude."""
    random_bits = rng.integers(0, 1 << 16, size=250, dtype=np.uint16).view(f16)
    similar = rng.uniform(-4.0, 4.0, size=250).astype(f16)
    return np.concatenate([SPECIALS, random_bits, similar])


def fsum(values):
    s = f32(0)
    for v in values:
        s = f32(s + v)
    return s


def fdot(a32, b32):
    s = f32(0)
    for p, q in zip(a32, b32):
        s = f32(s + f32(p * q))
    return s


def levels_for(bits):
    b = min(max(bits, 0), 31)
    return f32(np.int32((1 << b) - 1))


def quantize(h, bits):
    v = h.astype(f32)
    v = np.where(v < 0, f32(0), v)
    v = np.where(v > 1, f32(1), v)
    w = (v * levels_for(bits)).astype(f32)
    w = (w + f32(0.5)).astype(f32)
    codes = []
    for x in w:
        if np.isnan(x):
            i = 0
        elif x >= 2.0**31:
            i = 2**31 - 1
        else:
            i = int(x)  # truncation toward zero; w is never below -0.5 here
        codes.append(i & 0xFF)
    return np.array(codes, dtype=np.uint8)


def main():
    rng = np.random.default_rng(20240605)
    out = {}

    a = wide_input(rng)
    b = np.roll(wide_input(rng), 7)  # specials meet other specials and plain values
    out["wide.a"], out["wide.b"] = a, b
    a32, b32 = a.astype(f32), b.astype(f32)

    ma = rng.uniform(-2.0, 2.0, size=1000).astype(f16)
    mb = rng.uniform(-2.0, 2.0, size=1000).astype(f16)
    out["mod.a"], out["mod.b"] = ma, mb
    ma32, mb32 = ma.astype(f32), mb.astype(f32)

    s = f16(0.3)
    alpha = f16(-1.7)
    lo, hi = f16(-0.75), f16(1.25)
    out["scalar.s"], out["scalar.alpha"] = np.array([s]), np.array([alpha])
    out["scalar.lo"], out["scalar.hi"] = np.array([lo]), np.array([hi])
    s32, alpha32, lo32, hi32 = f32(s), f32(alpha), f32(lo), f32(hi)

    # Element-wise kernels: float32 arithmetic, one rounding to float16 per store.
    out["add_f16"] = (a32 + b32).astype(f16)
    out["sub_f16"] = (a32 - b32).astype(f16)
    out["mul_f16"] = (a32 * b32).astype(f16)
    out["scale_f16"] = (a32 * s32).astype(f16)
    out["axpy_f16"] = (b32 + (alpha32 * a32).astype(f32)).astype(f16)  # y = b, x = a
    # fmad: a = wide.a, b = wide.b, c = fmad.c (in place)
    c = np.roll(a, 11)
    out["fmad.c"] = c
    out["fmad_f16"] = (c.astype(f32) + (a32 * b32).astype(f32)).astype(f16)
    out["abs_f16"] = (a.view(np.uint16) & 0x7FFF).view(f16)
    out["neg_f16"] = (a.view(np.uint16) ^ 0x8000).view(f16)
    out["sqrt_f16"] = np.sqrt(a32).astype(f16)
    out["exp_f16"] = libm_map("expf", a32).astype(f16)
    out["log_f16"] = libm_map("logf", a32).astype(f16)
    out["tanh_f16"] = libm_map("tanhf", a32).astype(f16)
    t = libm_map("expf", -a32)
    out["sigmoid_f16"] = (f32(1) / (f32(1) + t).astype(f32)).astype(f16)
    out["relu_f16"] = np.where(a32 < 0, f16(0), a)
    out["min_f16"] = np.where(a32 < b32, a, b)
    out["max_f16"] = np.where(a32 > b32, a, b)
    v = np.where(a32 < lo32, lo, a)
    out["clamp_f16"] = np.where(v.astype(f32) > hi32, hi, v)

    # Reductions: one float32 accumulator, ascending order.
    out["reduce_sum_f16"] = np.array([fsum(ma32)])
    out["reduce_max_f16"] = np.array([max(ma32)])  # no NaN in mod.a
    out["reduce_min_f16"] = np.array([min(ma32)])
    out["dot_f16"] = np.array([fdot(ma32, mb32)])
    out["norm2_f16"] = np.array([np.sqrt(fdot(ma32, ma32))])
    d = (ma32 - mb32).astype(f32)
    out["sqdiff_sum_f16"] = np.array([fsum((d * d).astype(f32))])

    # gemv: A = mod.a as 5 x 200, x = mod.b[:200], y = mod.b[200:205].
    m, n = 5, 200
    A32 = ma32[: m * n].reshape(m, n)
    x32 = mb32[:n]
    for name, beta in (("one", 1.0), ("neg", -0.75), ("zero", 0.0)):
        beta32 = f32(f16(beta))
        y = mb[n : n + m].copy()
        if not beta32 == f32(1):
            y = (y.astype(f32) * beta32).astype(f16)
        for r in range(m):
            sr = fdot(A32[r], x32)
            y[r] = f16(f32(f32(y[r]) + f32(alpha32 * sr)))
        out[f"gemv_f16.beta_{name}"] = y

    # ger: x = mod.a[:10], y = mod.b[:20], A = mod.a[100:300] as 10 x 20.
    m, n = 10, 20
    A = ma[100 : 100 + m * n].copy()
    for r in range(m):
        ax = f32(alpha32 * ma32[r])
        for c in range(n):
            A[r * n + c] = f16(f32(f32(A[r * n + c]) + f32(ax * mb32[c])))
    out["ger_f16"] = A

    # Quantiser over every half bit pattern at 8 bits, and over values around
    # [0, 1] at other widths; dequantiser over every code.
    out["quantize_f16.all.bits8"] = quantize(np.arange(1 << 16, dtype=np.uint32).astype(np.uint16).view(f16), 8)
    unit = np.concatenate([SPECIALS, rng.uniform(-0.1, 1.1, size=300).astype(f16)])
    out["unit"] = unit
    codes = np.arange(256, dtype=np.uint8)
    with np.errstate(divide="ignore", invalid="ignore"):
        for bits in (0, 1, 4, 12, 16, 31):
            out[f"quantize_f16.bits{bits}"] = quantize(unit, bits)
        for bits in (0, 1, 4, 8, 12, 31):
            inv = f32(f32(1) / levels_for(bits))
            out[f"dequantize_f16.bits{bits}"] = (codes.astype(f32) * inv).astype(f32).astype(f16)

    lines = ["# Half-precision kernel fixture, generated by gen_simd_f16.py (numpy); do not edit."]
    for name, arr in out.items():
        arr = np.asarray(arr)
        if name == "quantize_f16.all.bits8":
            runs, start = [], 0
            for i in range(1, len(arr) + 1):
                if i == len(arr) or arr[i] != arr[start]:
                    runs.append(f"{arr[start]:02x}*{i - start}")
                    start = i
            tokens = runs
        elif arr.dtype == f16:
            tokens = [f"{v:04x}" for v in arr.view(np.uint16)]
        elif arr.dtype == f32:
            tokens = [f"{v:08x}" for v in arr.view(np.uint32)]
        elif arr.dtype == np.uint8:
            tokens = [f"{v:02x}" for v in arr]
        else:
            raise TypeError(f"{name}: {arr.dtype}")
        lines.append(name + " " + " ".join(tokens))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "simd_f16.txt")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    with np.errstate(all="ignore"):
        main()
