#!/usr/bin/env python3
"""Generates diagram_forms.txt for tests/cpp/io/diagram_codec_test.cpp: pairs
of awkward doubles with their text line ('%d %g %g'), their JSON item
('[%d,%g,%f]', null for an infinite death), the doubles the readers must give
back (Python's float() of the written text), and the binary record
(struct '<idd'). Run once from this directory; the output is committed beside it.

One pair per line: dimension, birth bits, death bits (hex of the IEEE 754
double), text birth, text death, JSON birth, JSON death, text read-back birth
and death bits, JSON read-back birth and death bits, binary record hex."""
import math
import random
import struct

rng = random.Random(20240924)


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


special = [0.0, -0.0, 0.5, 0.123456789, 1e-5, 1e-4, 99999.95, 999999.5, 1e6, 123456789.0, 5e-324,
           2.2250738585072014e-308, 1.7976931348623157e308, -1e-300, math.inf, -math.inf, math.nan,
           -math.nan, 1e-7, 0.0000005, 1e16, -2.5]
values = special + [rng.uniform(-10, 10) for _ in range(20)] + \
    [math.ldexp(rng.random(), rng.randrange(-1074, 1024)) * rng.choice([1, -1]) for _ in range(40)]

rows = []
for i, b in enumerate(values):
    d = values[(i * 7 + 3) % len(values)]
    dim = rng.choice([0, 1, 2, 7, -3, 2**31 - 1, -2**31])
    tb, td = "%g" % b, "%g" % d
    jb = "%g" % b
    jd = "null" if math.isinf(d) else "%f" % d
    back_text = (float(tb), float(td))
    back_json = (float(jb), math.inf if jd == "null" else float(jd))
    record = struct.pack("<idd", dim, b, d).hex()
    rows.append([str(dim), "%016x" % bits(b), "%016x" % bits(d), tb, td, jb, jd,
                 "%016x" % bits(back_text[0]), "%016x" % bits(back_text[1]),
                 "%016x" % bits(back_json[0]), "%016x" % bits(back_json[1]), record])

with open("diagram_forms.txt", "w") as f:
    f.write("# dim birth-bits death-bits text-birth text-death json-birth json-death "
            "text-back-birth text-back-death json-back-birth json-back-death binary-record\n")
    for row in rows:
        f.write(" ".join(row) + "\n")
