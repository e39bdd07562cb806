#!/usr/bin/env python3
"""Times trelk_extras.algorithms' pairwise distances and k nearest neighbours
beside their usual Python peers, in one process, alternating the two programs
in every repetition and keeping each one's best time:

- pairwise_distances_f64 / _f32 beside scipy.spatial.distance.cdist(X, X)
  (cdist computes in float64 whatever the input; its time on the float32 input
  is shown beside ours);
- knn_f64 / knn_f32 beside scikit-learn's NearestNeighbors(algorithm="brute")
  .fit(X).kneighbors() (neighbours of every point excluding itself), with the
  thread count scikit-learn chooses and limited to one thread (ours runs on the
  caller's thread).

    python3 bench/algorithms_distances_bench.py [--build-dir DIR] [--repeat N]

--build-dir takes the module from DIR/python (a CMake build directory, e.g.
build/dev); otherwise the installed package is used.
"""
import numpy as np

from timing import bench_parser, best_time, parse_bench_args


def main():
    parser = bench_parser(repeat=5)
    parser.add_argument("--k", type=int, default=10, help="neighbours per point")
    args = parse_bench_args(parser)

    from scipy.spatial.distance import cdist
    from sklearn.neighbors import NearestNeighbors
    from threadpoolctl import threadpool_limits

    from trelk_extras import algorithms

    rng = np.random.default_rng(2024)
    clouds = [(n, dim, rng.random((n, dim))) for n, dim in ((5000, 16), (10000, 3))]

    print("pairwise distances, full n x n matrix")
    print("%-12s %-8s %12s %12s %8s" % ("cloud", "dtype", "trelk ms", "cdist ms", "ratio"))
    for n, dim, X in clouds:
        for dtype, ours in ((np.float64, algorithms.pairwise_distances_f64),
                            (np.float32, algorithms.pairwise_distances_f32)):
            Y = np.ascontiguousarray(X, dtype=dtype)
            mine, peer = best_time(args.repeat, lambda: ours(Y), lambda: cdist(Y, Y))
            print("%-12s %-8s %12.1f %12.1f %8.2f" % ("%dx%d" % (n, dim), np.dtype(dtype).name, mine, peer,
                                                     mine / peer))

    def sklearn_knn(Y):
        return NearestNeighbors(n_neighbors=args.k, algorithm="brute").fit(Y).kneighbors()

    def sklearn_knn_one_thread(Y):
        with threadpool_limits(limits=1):
            return sklearn_knn(Y)

    print()
    print("k nearest neighbours of every point, k = %d" % args.k)
    print("%-12s %-8s %10s %14s %8s %16s %8s" % ("cloud", "dtype", "trelk ms", "sklearn ms", "ratio",
                                                 "sklearn 1thr ms", "ratio"))
    for n, dim, X in clouds:
        for dtype, ours in ((np.float64, algorithms.knn_f64), (np.float32, algorithms.knn_f32)):
            Y = np.ascontiguousarray(X, dtype=dtype)
            mine, peer, single = best_time(args.repeat, lambda: ours(Y, args.k), lambda: sklearn_knn(Y),
                                           lambda: sklearn_knn_one_thread(Y))
            print("%-12s %-8s %10.1f %14.1f %8.2f %16.1f %8.2f" % (
                "%dx%d" % (n, dim), np.dtype(dtype).name, mine, peer, mine / peer, single, mine / single))


if __name__ == "__main__":
    main()
