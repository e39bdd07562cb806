"""Timing and command line shared by the Python benchmark scripts of this folder
that run trelk_extras in their own process."""
import argparse
import os
import sys
import time


def bench_parser(repeat):
    """A parser with --build-dir and --repeat (default `repeat`); add the script's own options to it."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", help="CMake build directory holding python/trelk_extras*.so")
    parser.add_argument("--repeat", type=int, default=repeat,
                        help="repetitions; the best time of each program is kept")
    return parser


def parse_bench_args(parser):
    """The parsed arguments; with --build-dir, DIR/python goes first on the module path."""
    args = parser.parse_args()
    if args.build_dir:
        sys.path.insert(0, os.path.join(os.path.abspath(args.build_dir), "python"))
    return args


def best_time(repeat, *calls):
    """Best wall time in ms of each call, running the calls in turn in every repetition."""
    best = [float("inf")] * len(calls)
    for _ in range(repeat):
        for i, call in enumerate(calls):
            start = time.perf_counter()
            call()
            best[i] = min(best[i], (time.perf_counter() - start) * 1000.0)
    return best
