#!/usr/bin/env python3
"""Times SerializationManager.save_to_file and load_from_file of
trelk_extras.serialization on a 100 MB payload (BINARY: the payload as it
stands; FLATBUFFERS: a 12-byte envelope before it), beside Python's own
write-and-fsync and read of the same bytes. The save flushes the file to the
disk before it returns, like the fsync; the loads read a file in the page
cache.

    python3 bench/serialization_file_bench.py [--build-dir DIR] [--repeat N] [--mib M]

--build-dir takes the module from DIR/python (a CMake build directory, e.g.
build/dev); otherwise the installed package is used. Ours and Python's calls
alternate within one process; the best of N runs of each is printed.
"""
import os
import tempfile

from timing import bench_parser, best_time, parse_bench_args


def python_save(path, data):
    with open(path, "wb") as f:
        f.write(data)
        f.flush()
        os.fdatasync(f.fileno())


def python_load(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    parser = bench_parser(repeat=5)
    parser.add_argument("--mib", type=int, default=100, help="payload size in MiB")
    args = parse_bench_args(parser)
    from trelk_extras import serialization as S

    manager = S.SerializationManager.instance()
    meta = S.SchemaMetadata()
    meta.schema_name = "bench"
    manager.register_schema(meta)
    data = os.urandom(args.mib << 20)
    with tempfile.TemporaryDirectory() as tmp:
        ours_path, python_path = os.path.join(tmp, "ours.bin"), os.path.join(tmp, "python.bin")
        print("payload %d MiB; best of %d; Python: open/write/fdatasync and open/read" % (args.mib, args.repeat))
        print("%-5s %-12s %9s %9s %8s" % ("op", "format", "ours ms", "Python ms", "ratio"))
        for name, fmt in (("BINARY", S.BINARY), ("FLATBUFFERS", S.FLATBUFFERS)):
            manager.save_to_file(ours_path, "bench", data, fmt)
            assert manager.load_from_file(ours_path, "bench", fmt) == data
            python_save(python_path, data)
            rows = [("save", lambda: manager.save_to_file(ours_path, "bench", data, fmt),
                     lambda: python_save(python_path, data)),
                    ("load", lambda: manager.load_from_file(ours_path, "bench", fmt),
                     lambda: python_load(python_path))]
            for op, ours, theirs in rows:
                ours_ms, theirs_ms = best_time(args.repeat, ours, theirs)
                print("%-5s %-12s %9.1f %9.1f %8.2f" % (op, name, ours_ms, theirs_ms, ours_ms / theirs_ms))


if __name__ == "__main__":
    main()
