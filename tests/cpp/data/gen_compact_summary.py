#!/usr/bin/env python3
"""Generates compact_summary_bytes.txt for tests/cpp/summary/compact_summary_test.cpp:
summaries with their byte form packed by struct. Run once from this directory;
the output is committed beside it.

One summary per line, blank-separated tokens in field order:
  n, then per pair: birth death dimension lifetime
  m, then m Betti numbers
  k, then per entry: value code
  stats x3, counters x2, extra_value, extra_code, extra_score, flag
  when flag: c, c Betti numbers, 32 lifetime stats (row by row),
             8 complexities, 8 scores, extension_flag, extension_level, 5 metrics
  and last the expected bytes in hex.
Floats are written as the hex of their 32-bit pattern (so inf and nan are
exact), integers in decimal."""
import math
import random
import struct

rng = random.Random(20240923)


def f32bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def rand_float():
    return rng.choice([0.0, 1.5, -2.25, math.inf, -math.inf, math.nan, 1e-40, 3.4e38, rng.uniform(-1e3, 1e3)])


def case(n, m, k, ext, c=0):
    tokens = []
    fmt = "<B"
    values = [n]
    tokens.append(str(n))
    for _ in range(n):
        b, d, dim, life = rand_float(), rand_float(), rng.randrange(256), rand_float()
        tokens += [f"{f32bits(b):08x}", f"{f32bits(d):08x}", str(dim), f"{f32bits(life):08x}"]
        fmt += "ffB3xf"
        values += [b, d, dim, life]
    fmt += "B" + "H" * m
    tokens.append(str(m))
    values.append(m)
    for _ in range(m):
        v = rng.randrange(65536)
        tokens.append(str(v))
        values.append(v)
    fmt += "B"
    tokens.append(str(k))
    values.append(k)
    for _ in range(k):
        v, code = rand_float(), rng.randrange(65536)
        tokens += [f"{f32bits(v):08x}", str(code)]
        fmt += "fH2x"
        values += [v, code]
    stats = [rand_float() for _ in range(3)]
    counters = [rng.randrange(2**64) for _ in range(2)]
    extra_value, extra_code, extra_score = rand_float(), rng.randrange(65536), rand_float()
    tokens += [f"{f32bits(x):08x}" for x in stats] + [str(x) for x in counters]
    tokens += [f"{f32bits(extra_value):08x}", str(extra_code), f"{f32bits(extra_score):08x}", str(int(ext))]
    fmt += "3f2QfHfB"
    values += stats + counters + [extra_value, extra_code, extra_score, int(ext)]
    data = struct.pack(fmt, *values)
    if ext:
        betti = [rng.randrange(65536) for _ in range(c)]
        floats = [rand_float() for _ in range(48)]
        flag, level = rng.randrange(2), rng.randrange(256)
        metrics = [rand_float() for _ in range(5)]
        complexity, scores = floats[32:40], floats[40:48]
        interleaved = [x for pair in zip(complexity, scores) for x in pair]
        data += struct.pack("<B" + "H" * c + "32f16fBB5f", c, *betti, *floats[:32], *interleaved, flag, level, *metrics)
        tokens += [str(c)] + [str(b) for b in betti] + [f"{f32bits(x):08x}" for x in floats[:32]]
        tokens += [f"{f32bits(x):08x}" for x in complexity + scores] + [str(flag), str(level)]
        tokens += [f"{f32bits(x):08x}" for x in metrics]
    tokens.append(data.hex())
    return " ".join(tokens)


with open("compact_summary_bytes.txt", "w") as f:
    f.write("# see gen_compact_summary.py for the token order\n")
    for shape in [(0, 0, 0, False), (1, 0, 0, False), (10, 5, 10, False), (3, 2, 4, True, 3),
                  (0, 0, 0, True, 0), (10, 5, 10, True, 8), (2, 1, 1, True, 5)]:
        f.write(case(*shape) + "\n")
