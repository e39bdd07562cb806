#!/usr/bin/env python3
"""Times NPY saving and loading of trelk_extras.npy beside numpy on a 100 MB
float64 array (a file in the page cache, so the figures measure the copies and
the system calls, not the disk), then the reading of a 5.5 MB header text
whose 500 000 'shape' keys open a parenthesis that does not close on their
line (numpy refuses headers over 10 000 bytes, so it has no figure there).

    python3 bench/npy_bench.py [--build-dir DIR] [--repeat N] [--mib M]

--build-dir takes the module from DIR/python (a CMake build directory, e.g.
build/dev); otherwise the installed package is used. Ours and numpy's calls
alternate within one process; the best of N runs of each is printed.
"""
import os
import struct
import tempfile

import numpy as np

from timing import bench_parser, best_time, parse_bench_args


def main():
    parser = bench_parser(repeat=7)
    parser.add_argument("--mib", type=int, default=100, help="array size in MiB")
    args = parse_bench_args(parser)
    from trelk_extras import npy

    a = np.random.default_rng(0).standard_normal(args.mib * 2**20 // 8 // 1024 * 1024).reshape(-1, 1024)
    with tempfile.TemporaryDirectory() as tmp:
        ours_path, numpy_path = os.path.join(tmp, "ours.npy"), os.path.join(tmp, "numpy.npy")
        npy.save_numpy_to_npy(ours_path, a)
        np.save(numpy_path, a)
        assert np.array_equal(npy.load_npy_to_numpy(numpy_path), np.load(ours_path))
        record = npy.load_npy(numpy_path)

        rows = [
            ("save", "save_numpy_to_npy", lambda: npy.save_numpy_to_npy(ours_path, a),
             lambda: np.save(numpy_path, a)),
            ("save", "save_npy (NpyArray)", lambda: npy.save_npy(ours_path, record),
             lambda: np.save(numpy_path, a)),
            ("load", "load_npy_to_numpy", lambda: npy.load_npy_to_numpy(ours_path),
             lambda: np.load(numpy_path)),
            ("load", "load_npy (NpyArray)", lambda: npy.load_npy(ours_path),
             lambda: np.load(numpy_path)),
        ]
        mib = a.nbytes / 2**20
        print("array %s float64, %.0f MiB; best of %d" % ("x".join(map(str, a.shape)), mib, args.repeat))
        print("%-5s %-22s %9s %9s %10s %8s" % ("op", "trelk_extras.npy", "ms", "GiB/s", "numpy ms", "ratio"))
        print("(numpy: np.save for the saves, np.load for the loads; ratio = ours / numpy)")
        for op, ours_name, ours, theirs in rows:
            # The two alternate, so that both see the same load on the machine.
            ours_ms, theirs_ms = best_time(args.repeat, ours, theirs)
            print("%-5s %-22s %9.1f %9.2f %10.1f %8.2f" % (op, ours_name, ours_ms, mib / 1024 / (ours_ms / 1000),
                                                          theirs_ms, ours_ms / theirs_ms))

        keys = 500_000
        text = ("{'descr': '<f8', 'fortran_order': False, " + "'shape': (\r" * keys + "'shape': (1,), }\n").encode()
        long_path = os.path.join(tmp, "long_header.npy")
        with open(long_path, "wb") as f:
            f.write(b"\x93NUMPY\x02\x00" + struct.pack("<I", len(text)) + text + bytes(8))
        (long_ms,) = best_time(args.repeat, lambda: npy.load_npy_to_numpy(long_path))
        print("load_npy_to_numpy of a %.1f MB header with %d unclosed 'shape' keys: %.1f ms"
              % (len(text) / 1e6, keys, long_ms))


if __name__ == "__main__":
    main()
