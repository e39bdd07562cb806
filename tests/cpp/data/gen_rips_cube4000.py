#!/usr/bin/env python3
"""Generates the reference pairs of the 4000-point Vietoris-Rips fixtures.

The cloud: 4000 points in the unit cube from SplitMix64 (seed 2024), each
coordinate (z >> 11) * 2**-53, drawn point by point, x then y then z; the C++
test draws the same numbers. Two fixtures: the cloud at radius 0.0999, and the
cloud scaled by 1e4 (every coordinate multiplied by 1e4) at radius 999, whose
diameters exceed 2147.48. Reference: gudhi RipsComplex, simplex tree up to
dimension 2, persistence over Z/2; dimension 0 and 1 intervals with lifetime at
least 1e-5 (the engine's cut), one line per pair: "dim birth death" (repr, so
values read back exactly; "inf" for essential classes).

The script refuses a radius within 1e-6 of a distance and a dimension-1
lifetime within 6e-7 of the cut, where the engine's millionth rounding could
decide otherwise.

    python3 tests/cpp/data/gen_rips_cube4000.py
"""
import os

import gudhi
import numpy as np
from scipy.spatial.distance import pdist

MASK = (1 << 64) - 1


def splitmix64(seed, count):
    state = seed
    out = []
    for _ in range(count):
        state = (state + 0x9E3779B97F4A7C15) & MASK
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        out.append(z ^ (z >> 31))
    return out


def cloud():
    values = splitmix64(2024, 4000 * 3)
    return np.array([(z >> 11) * 2.0 ** -53 for z in values]).reshape(4000, 3)


def write(path, points, radius, note):
    d = pdist(points)
    gap = np.min(np.abs(d - radius))
    assert gap > 1e-6 * max(1.0, radius), "radius too close to a distance: %g" % gap
    tree = gudhi.RipsComplex(points=points, max_edge_length=radius).create_simplex_tree(max_dimension=2)
    tree.compute_persistence(homology_coeff_field=2, min_persistence=0)
    lines = []
    for dim in (0, 1):
        for birth, death in tree.persistence_intervals_in_dimension(dim):
            life = death - birth
            window = 6e-7 if dim else 1e-12  # deaths of dimension 1 move by up to 5e-7 when rounded
            assert not abs(life - 1e-5) < window, "lifetime too close to the cut: %r" % life
            if life >= 1e-5:
                lines.append("%d %r %r" % (dim, float(birth), float(death)))
    with open(path, "w") as f:
        f.write("# %s\n# radius %r, %d pairs (dimension birth death)\n" % (note, radius, len(lines)))
        f.write("radius %r\n" % radius)
        f.write("\n".join(lines) + "\n")
    print(path, len(lines), "pairs")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    points = cloud()
    write(os.path.join(here, "rips_cube4000.txt"), points, 0.0999, "4000 points in the unit cube (gudhi)")
    write(os.path.join(here, "rips_cube4000_scaled.txt"), points * 1e4, 999.0,
          "the same points scaled by 1e4 (gudhi)")


if __name__ == "__main__":
    main()
