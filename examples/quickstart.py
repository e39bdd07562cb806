"""Quick start: the persistence diagram of a noisy circle.

Samples a few hundred points around the unit circle with a little noise,
computes their Vietoris-Rips persistence in dimensions 0 and 1 with
pytrelk_internal, prints the five longest bars of each dimension (and how many
shorter ones there are), names the circle when one H1 bar clearly stands out
and, when matplotlib is installed, draws the diagram into a picture file.

    python3 examples/quickstart.py [--points N] [--noise SIGMA] [--output FILE]
"""
import argparse
import math
import os
import sys

import numpy as np

import pytrelk_internal as trelk


def noisy_circle(n, noise, seed=7):
    rng = np.random.default_rng(seed)
    angle = rng.uniform(0.0, 2.0 * math.pi, n)
    circle = np.column_stack([np.cos(angle), np.sin(angle)])
    return circle + rng.normal(scale=noise, size=(n, 2))


def print_table(pairs, shown_per_dimension=5):
    """The longest bars of each dimension, longest first."""
    print("%-4s %10s %10s %10s" % ("dim", "birth", "death", "lifetime"))
    for dim in sorted({p[2] for p in pairs}):
        bars = sorted((p for p in pairs if p[2] == dim), key=lambda p: p[0] - p[1])
        for birth, death, _ in bars[:shown_per_dimension]:
            print("H%-3d %10.4f %10s %10s" % (dim, birth, "inf" if math.isinf(death) else "%.4f" % death,
                                              "inf" if math.isinf(death) else "%.4f" % (death - birth)))
        if len(bars) > shown_per_dimension:
            print("H%-3d ... and %d shorter bars" % (dim, len(bars) - shown_per_dimension))


def plot_diagram(pairs, path):
    """Writes the diagram to `path`; returns False when matplotlib is missing."""
    try:
        import matplotlib
    except ImportError:
        return False
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    finite = [p[1] for p in pairs if not math.isinf(p[1])]
    top = 1.1 * max(finite + [p[0] for p in pairs] + [1e-9])
    fig, ax = plt.subplots(figsize=(5, 5))
    ax.plot([0, top], [0, top], color="grey", linewidth=0.8)
    ax.axhline(top, color="grey", linestyle=":", linewidth=0.8)
    for dim, color in ((0, "tab:blue"), (1, "tab:orange")):
        births = [p[0] for p in pairs if p[2] == dim]
        deaths = [top if math.isinf(p[1]) else p[1] for p in pairs if p[2] == dim]
        ax.scatter(births, deaths, s=14, color=color, label="H%d" % dim)
    ax.set_xlim(-0.02 * top, 1.02 * top)
    ax.set_ylim(-0.02 * top, 1.05 * top)
    ax.set_xlabel("birth")
    ax.set_ylabel("death (dotted line: never dies)")
    ax.set_title("Persistence diagram of a noisy circle")
    ax.legend(loc="lower right")
    fig.savefig(path, dpi=120, bbox_inches="tight")
    plt.close(fig)
    return True


# Beyond this noise the unit circle is lost in the rounding of the coordinates
# (doubles near 1e15 lie 1/8 apart, so cos and sin add next to nothing); it
# also keeps every coordinate far below what the computation measures
# (sqrt(DBL_MAX / 2) / 4, about 2e153).
MAX_NOISE = 1e15

# A circle's H1 bar lives at least this many times as long as the next one.
STANDS_OUT = 2.0


def picture_formats():
    """The file suffixes matplotlib writes; None when matplotlib is missing."""
    try:
        import matplotlib
    except ImportError:
        return None
    matplotlib.use("Agg")
    from matplotlib.figure import Figure
    return sorted(Figure().canvas.get_supported_filetypes())


def describe_loops(pairs):
    """One line on the H1 bars: the circle when its bar clearly stands out."""
    loops = sorted((p for p in pairs if p[2] == 1), key=lambda p: p[0] - p[1])
    if not loops:
        return "No H1 bar: the points show no loop at any scale."
    birth, death, _ = loops[0]
    lifetime = death - birth
    runner_up = loops[1][1] - loops[1][0] if len(loops) > 1 else 0.0
    if lifetime >= STANDS_OUT * runner_up:
        return ("The circle is the long H1 bar: born at %.3f, dies at %.3f (lifetime %.3f; next longest %.3f)." %
                (birth, death, lifetime, runner_up))
    return ("No H1 bar stands out: the longest lives %.4g, the next %.4g (a circle's bar would live at least "
            "twice as long as any other); at this noise the points show no clear circle." % (lifetime, runner_up))


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.splitlines()[0],
        epilog="The cost grows steeply with --points: 300 points take about 10 ms, 2,000 points about 18 s "
               "and 0.4 GB, 4,000 points about four minutes and 1.3 GB of memory.")
    parser.add_argument("--points", type=int, default=300,
                        help="number of points sampled around the circle (default: %(default)s)")
    parser.add_argument("--noise", type=float, default=0.05,
                        help="standard deviation of the Gaussian noise added to each coordinate, from 0 to "
                             "1e15 (default: %(default)s)")
    parser.add_argument("--output", default="persistence_diagram.png",
                        help="picture file of the diagram; its suffix (.png, .pdf, .svg, ...) chooses the format "
                             "(default: %(default)s)")
    args = parser.parse_args()
    # One line on standard error and exit status 1 for values that make no
    # cloud or no picture, as for an unwritable output file.
    if args.points < 1:
        sys.exit("quickstart.py: --points must be at least 1, not %d" % args.points)
    if not (0.0 <= args.noise <= MAX_NOISE):
        sys.exit("quickstart.py: --noise must be a number from 0 to 1e15 (more noise than that rounds the unit "
                 "circle away), not %s" % args.noise)
    formats = picture_formats()
    suffix = os.path.splitext(args.output)[1].lstrip(".").lower()
    if formats is not None and suffix not in formats:
        sys.exit("quickstart.py: --output must end in a picture suffix matplotlib writes (.%s), not %r" %
                 (", .".join(formats), args.output))

    points = noisy_circle(args.points, args.noise)
    options = trelk.PersistenceOptions()
    options.max_dim = 1                 # connected components and loops
    options.max_radius = float("inf")   # no scale limit: the full diagram
    result = trelk.compute_persistence(points, options)

    pairs = result["pairs"]
    print("%d points on a circle of radius 1 (noise %.3g): %d pairs in %.1f ms" %
          (len(points), args.noise, len(pairs), result["diagnostics"]["elapsed_ms"]))
    print()
    print_table(pairs)
    print()
    print(describe_loops(pairs))
    print("Classes that never die, per dimension (Betti numbers): %s" % result["betti_numbers"])

    try:
        written = plot_diagram(pairs, args.output)
    except OSError as e:  # a missing folder, no permission, ...
        sys.exit("quickstart.py: cannot write %s: %s" % (args.output, e.strerror or e))
    if written:
        print("Wrote the persistence diagram to %s" % os.path.abspath(args.output))
    else:
        print("matplotlib is not installed: skipped the plot (python3 -m pip install matplotlib).")


if __name__ == "__main__":
    main()
