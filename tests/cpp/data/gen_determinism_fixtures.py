#!/usr/bin/env python3
"""Generates the fixtures of tests/cpp/core/determinism_test.cpp from
independent references: hashlib for SHA-256, struct for the contract byte form,
and numpy's MT19937 fed with a Python model of std::seed_seq for the random
draws. Run once from this directory; the outputs are committed beside it."""
import hashlib
import random
import struct

import numpy as np

rng = random.Random(20240611)


def hx(b):
    return b.hex() if b else "-"


# SHA-256 of random messages of every length 0..200 (block and padding edges).
with open("determinism_sha256.txt", "w") as f:
    f.write("# message-hex digest-hex ('-' = empty message)\n")
    for n in range(201):
        msg = bytes(rng.randrange(256) for _ in range(n))
        f.write(f"{hx(msg)} {hashlib.sha256(msg).hexdigest()}\n")


# Parameter hashes: SHA-256 over the sorted pairs, each as key 00 value 00.
def params_digest(pairs):
    return hashlib.sha256(b"".join(k + b"\0" + v + b"\0" for k, v in sorted(pairs))).hexdigest()


param_cases = [
    [],
    [(b"a", b"1")],
    [(b"b", b"2"), (b"a", b"1")],
    [(b"a", b"bc")],
    [(b"ab", b"c")],
    [(b"k", b"v"), (b"k", b"v")],  # duplicates are hashed twice
    [(b"k", b"v2"), (b"k", b"v1"), (b"k", b"")],  # same key: ordered by value
    [("\u00e9t\u00e9".encode(), b"x"), (b"z", b"y"), (b"", b"empty key")],  # bytes >= 0x80 sort last
    [(b"abc", b"1"), (b"ab", b"2"), (b"abd", b"0"), (b"\x7f", b"\x80"), (b"\x80", b"\x7f")],
]
for _ in range(5):
    pairs = []
    for _ in range(rng.randrange(1, 8)):
        key = bytes(rng.randrange(1, 256) for _ in range(rng.randrange(0, 6)))
        value = bytes(rng.randrange(1, 256) for _ in range(rng.randrange(0, 6)))
        pairs.append((key, value))
    param_cases.append(pairs)
with open("determinism_params_hash.txt", "w") as f:
    f.write("# count key-hex value-hex ... digest-hex ('-' = empty string); keys and values hold no zero byte\n")
    for pairs in param_cases:
        fields = [str(len(pairs))] + [hx(x) for kv in pairs for x in kv] + [params_digest(pairs)]
        f.write(" ".join(fields) + "\n")


# Contract byte form: struct layout <BB16s32sqQI followed by the name.
def contract_bytes(level, flags, seed, phash, time, mem, name):
    bits = sum(1 << i for i, on in enumerate(flags[:8]) if on)
    return struct.pack("<BB16s32sqQI", level, bits, seed, phash, time, mem, len(name)) + name


contract_cases = [
    # level, (checksum, threading, random, seed_set, hash_set, ext0, ext1, ext2), seed, hash, time, mem, name
    (1, (1, 0, 1, 1, 0, 0, 0, 0), bytes(16), bytes(32), 1000, 1024, b"default"),
    (3, (0, 1, 0, 0, 1, 1, 1, 1), bytes(range(1, 17)), bytes(range(100, 132)), -1, 2**64 - 1, b""),
    (7, (1, 1, 1, 1, 1, 0, 1, 0), bytes(range(255, 239, -1)), bytes(range(32)), -(2**63), 1, b"x" * 300),
    (2, (0, 0, 1, 0, 0, 1, 0, 0), bytes(rng.randrange(256) for _ in range(16)),
     bytes(rng.randrange(256) for _ in range(32)), 2**63 - 1, 0, "\u00e9t\u00e9".encode()),
]
with open("determinism_contract_bytes.txt", "w") as f:
    f.write("# level checksum threading random seed_set hash_set ext0 ext1 ext2 seed-hex hash-hex"
            " max_time max_memory name-hex serialized-hex\n")
    for level, flags, seed, phash, time, mem, name in contract_cases:
        out = contract_bytes(level, flags, seed, phash, time, mem, name)
        fields = [str(level)] + [str(x) for x in flags] + [seed.hex(), phash.hex(), str(time), str(mem), hx(name),
                                                           out.hex()]
        f.write(" ".join(fields) + "\n")


# std::seed_seq::generate as the C++ standard defines it.
def seed_seq_generate(values, n):
    mask = 0xFFFFFFFF
    b = [0x8B8B8B8B] * n
    s = len(values)
    t = 11 if n >= 623 else 7 if n >= 68 else 5 if n >= 39 else 3 if n >= 7 else (n - 1) // 2
    p = (n - t) // 2
    q = p + t
    m = max(s + 1, n)

    def tf(x):
        return x ^ (x >> 27)

    for k in range(m):
        r1 = (1664525 * tf(b[k % n] ^ b[(k + p) % n] ^ b[(k - 1) % n])) & mask
        if k == 0:
            r2 = (r1 + s) & mask
        elif k <= s:
            r2 = (r1 + k % n + values[k - 1]) & mask
        else:
            r2 = (r1 + k % n) & mask
        b[(k + p) % n] = (b[(k + p) % n] + r1) & mask
        b[(k + q) % n] = (b[(k + q) % n] + r2) & mask
        b[k % n] = r2
    for k in range(m, m + n):
        r3 = (1566083941 * tf((b[k % n] + b[(k + p) % n] + b[(k - 1) % n]) & mask)) & mask
        r4 = (r3 - k % n) & mask
        b[(k + p) % n] ^= r3
        b[(k + q) % n] ^= r4
        b[k % n] = r4
    return b


def mt19937_first_two(seed_bytes):
    key = seed_seq_generate(list(seed_bytes), 624)
    # The engine's rule for a state that would be all zero.
    if (key[0] & 0x80000000) == 0 and not any(key[1:]):
        key[0] = 0x80000000
    bg = np.random.MT19937()
    bg.state = {"bit_generator": "MT19937", "state": {"key": np.array(key, dtype=np.uint32), "pos": 624}}
    a, b = (int(x) for x in bg.random_raw(2))
    return a, b


seeds = [bytes(16), (258).to_bytes(8, "little") + bytes(8), (7).to_bytes(8, "little") + bytes(8),
         bytes([255] * 16), bytes(range(16))]
seeds += [bytes(rng.randrange(256) for _ in range(16)) for _ in range(11)]
with open("determinism_mt19937.txt", "w") as f:
    f.write("# seed-hex first-output second-output double-hex where double = (a + b*2^32) / 2^64\n")
    for seed in seeds:
        a, b = mt19937_first_two(seed)
        d = (float(a) + float(b) * 2.0**32) / 2.0**64
        f.write(f"{seed.hex()} {a} {b} {d.hex()}\n")
