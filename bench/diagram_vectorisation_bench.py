#!/usr/bin/env python3
"""Times trelk_extras.algorithms' persistence landscapes, images and Betti
curves beside gudhi.representations and numpy, in one process, alternating the
programs in every repetition and keeping each one's best time. Diagrams are
random (birth, death) rows, a tenth of them with an infinite death.

- Landscape, 5 levels, step 0.01: compute_landscape_f64 / _f32 beside gudhi's
  Landscape on the same grid (sample count and range taken from our result)
  and a numpy evaluation of every tent on the grid with a partial sort.
- Image, 64 x 64, sigma 0.1 pixel: compute_persistence_image_f64 / _f32 beside
  numpy computing the same windowed pixel-unit Gaussians as one matrix product
  of row and column factors (its largest difference from our double form is
  printed), and gudhi's
  PersistenceImage at the same resolution. gudhi evaluates a Gaussian in data
  units over the whole grid for every pair (a different image, shown for the
  order of magnitude of a public tool's time only).
- Betti curve: compute_betti_curve_f64 / _f32 beside gudhi's BettiCurve with
  resolution None (the exact curve on every event position) and numpy (unique
  event positions and two sorted searches).

    python3 bench/diagram_vectorisation_bench.py [--build-dir DIR] [--repeat N]

--build-dir takes the module from DIR/python (a CMake build directory, e.g.
build/dev); otherwise the installed package is used. numpy's matrix products
are limited to one thread, as ours run on the caller's thread.
"""
import numpy as np

from timing import bench_parser, best_time, parse_bench_args


def random_diagram(n, rng):
    births = rng.random(n) * 5
    deaths = births + rng.exponential(0.4, n)
    deaths[rng.random(n) < 0.1] = np.inf
    return np.column_stack([births, deaths])


def finite_rows(D):
    return D[np.isfinite(D[:, 0]) & np.isfinite(D[:, 1]) & (D[:, 1] > D[:, 0])]


def numpy_landscape(D, levels, grid, x_min, x_max):
    Q = finite_rows(D)
    b, d = Q[:, :1], Q[:, 1:]
    t = np.linspace(x_min, x_max, grid)
    tents = np.maximum(np.minimum(t - b, d - t), 0.0)
    top = -np.partition(-tents, levels - 1, axis=0)[:levels]
    return -np.sort(-top, axis=0)


def numpy_image(D, resolution, sigma):
    """The windowed pixel-unit Gaussians of every pair summed as one product of
    the (pairs x rows) and (pairs x columns) factor matrices."""
    Q = finite_rows(D)
    b, p = Q[:, 0], Q[:, 1] - Q[:, 0]
    b_range = np.ptp(b) or 1.0
    p_range = np.ptp(p) or 1.0
    last, w, c = resolution - 1, 3 * sigma, -1.0 / (2.0 * sigma * sigma)
    bx = (b - b.min()) / b_range * last
    py = (p - p.min()) / p_range * last
    pixels = np.arange(resolution)

    def factors(centre):
        lo = np.maximum(0, np.trunc(centre - w))[:, None]
        hi = np.minimum(last, np.trunc(centre + w))[:, None]
        inside = (pixels >= lo) & (pixels <= hi)
        return np.where(inside, np.exp((pixels - centre[:, None]) ** 2 * c), 0.0)

    return factors(py).T @ factors(bx)


def numpy_betti(D):
    births = D[:, 0]
    deaths = D[np.isfinite(D[:, 1]), 1]
    positions = np.unique(np.concatenate([births, deaths]))
    values = np.searchsorted(np.sort(births), positions, side="right") - np.searchsorted(
        np.sort(deaths), positions, side="right")
    return positions, values


def run(repeat):
    from gudhi.representations import BettiCurve, Landscape, PersistenceImage

    from trelk_extras import algorithms

    rng = np.random.default_rng(2024)
    diagrams = [(n, random_diagram(n, rng)) for n in (1000, 4000)]
    forms = (("f64", np.float64, algorithms.compute_landscape_f64, algorithms.compute_persistence_image_f64,
              algorithms.compute_betti_curve_f64),
             ("f32", np.float32, algorithms.compute_landscape_f32, algorithms.compute_persistence_image_f32,
              algorithms.compute_betti_curve_f32))

    print("landscape, 5 levels, step 0.01")
    print("%-7s %-5s %6s %10s %10s %8s %10s %8s" % ("pairs", "form", "grid", "trelk ms", "gudhi ms", "ratio",
                                                    "numpy ms", "ratio"))
    for n, D in diagrams:
        for name, dtype, landscape, _, _ in forms:
            Y = D.astype(dtype)
            ours = landscape(Y, 5, 0.01)
            grid = len(ours.landscape_levels[0])
            sampler = Landscape(num_landscapes=5, resolution=grid, sample_range=[ours.x_min, ours.x_max])
            Q = finite_rows(D)
            mine, peer, plain = best_time(repeat, lambda: landscape(Y, 5, 0.01),
                                          lambda: sampler.fit_transform([Q]),
                                          lambda: numpy_landscape(D, 5, grid, ours.x_min, ours.x_max))
            print("%-7d %-5s %6d %10.2f %10.2f %8.3f %10.2f %8.3f" % (n, name, grid, mine, peer, mine / peer, plain,
                                                                    mine / plain))

    print()
    print("persistence image, 64 x 64, sigma 0.1")
    print("%-7s %-5s %10s %10s %8s %10s %8s %10s" % ("pairs", "form", "trelk ms", "numpy ms", "ratio", "gudhi ms",
                                                     "ratio", "max |diff|"))
    for n, D in diagrams:
        for name, dtype, _, image, _ in forms:
            Y = D.astype(dtype)
            gudhi_image = PersistenceImage(bandwidth=0.1, resolution=[64, 64])
            Q = finite_rows(D)
            gudhi_image.fit([Q])
            mine, plain, peer = best_time(repeat, lambda: image(Y, 64, 0.1), lambda: numpy_image(D, 64, 0.1),
                                          lambda: gudhi_image.transform([Q]))
            # numpy computes in double: compared with the double form only.
            diff = "%.1e" % np.abs(np.array(image(D, 64, 0.1).image) - numpy_image(D, 64, 0.1)).max() \
                if dtype is np.float64 else "-"
            print("%-7d %-5s %10.2f %10.2f %8.3f %10.2f %8.3f %10s" % (n, name, mine, plain, mine / plain, peer,
                                                                      mine / peer, diff))

    print()
    print("Betti curve, exact steps")
    print("%-7s %-5s %10s %10s %8s %10s %8s" % ("pairs", "form", "trelk ms", "gudhi ms", "ratio", "numpy ms", "ratio"))
    for n, D in diagrams:
        for name, dtype, _, _, betti in forms:
            Y = D.astype(dtype)
            mine, peer, plain = best_time(repeat, lambda: betti(Y),
                                          lambda: BettiCurve(resolution=None).fit_transform([D]),
                                          lambda: numpy_betti(D))
            print("%-7d %-5s %10.2f %10.2f %8.3f %10.2f %8.3f" % (n, name, mine, peer, mine / peer, plain,
                                                                mine / plain))


def main():
    args = parse_bench_args(bench_parser(repeat=7))

    from threadpoolctl import threadpool_limits

    with threadpool_limits(limits=1):
        run(args.repeat)


if __name__ == "__main__":
    main()
