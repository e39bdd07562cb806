"""Submodule sheaf.parallel: stalk records and arithmetic against float32
references, the builder's values against the generating formula, the benchmark's
rules, and the spatial hash against a brute-force model of its cells."""
import itertools
import math
import random

import numpy as np
import pytest

from trelk_extras import sheaf
from trelk_extras.sheaf import parallel

F32 = np.float32
Ops = parallel.SIMDStalkOperations


def point(x, y, z):
    p = sheaf.Point()
    p.x, p.y, p.z = x, y, z
    return p


def stalk(data, dimension=None, stalk_id=0):
    s = parallel.StalkData(stalk_id, 0)
    s.data = data
    s.dimension = len(data) if dimension is None else dimension
    return s


def valid(s):
    return max(0, min(s.dimension, len(s.data)))


def f32(values):
    return [float(F32(v)) for v in values]


def test_stalk_data_record():
    s = parallel.StalkData(7, -3)
    assert (s.id, s.dimension, s.data) == (7, 0, [])
    s = parallel.StalkData(stalk_dim=3)
    assert (s.id, s.dimension, s.data) == (0, 3, [0.0, 0.0, 0.0])
    s.data.append(1.0)
    assert s.data == [0.0] * 3
    s.data = [0.1, 2.0]
    assert (s.dimension, s.data) == (3, f32([0.1, 2.0]))


# Stalks whose dimension and data disagree in every way: the valid length is the
# dimension clamped to [0, len(data)].
STALKS = [([1.0, 2.0, 3.0], 3), ([1.0, 1.0], 5), ([0.5, -2.25, 3.0, 4.0], 2), ([1.5, 2.0], 0),
          ([1.0, 2.0], -4), ([], 3), ([0.1, 0.2, 0.3, 1e30, -1e30], None), ([3.0, 4.0, 12.0], 2)]


def random_stalks(seed, count=40):
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        data = [rng.uniform(-10, 10) for _ in range(rng.randrange(0, 7))]
        out.append((data, rng.randrange(-2, 9)))
    return out


PAIRS = list(itertools.product(STALKS, repeat=2)) + list(zip(random_stalks(1), random_stalks(2)))


def sequential_dot(a, b):
    acc = F32(0)
    with np.errstate(over="ignore", invalid="ignore"):
        for x, y in zip(a, b):
            acc = F32(acc + F32(F32(x) * F32(y)))
    return float(acc)


def test_add_and_dot_product():
    for a, b in PAIRS:
        sa, sb = stalk(*a, stalk_id=1), stalk(*b, stalk_id=2)
        n = min(valid(sa), valid(sb))
        xa, xb = np.array(sa.data[:n], F32), np.array(sb.data[:n], F32)
        result = parallel.StalkData(42, 9)
        assert Ops.add_stalks(sa, sb, result) is None
        assert (result.id, result.dimension, result.data) == (42, n, (xa + xb).tolist()), (a, b)
        assert Ops.dot_product(sa, sb) == sequential_dot(xa, xb), (a, b)


def test_scale():
    for s, scalar in itertools.product(STALKS + random_stalks(3), (2.0, -0.1, 0.0)):
        src = stalk(*s)
        n = valid(src)
        result = parallel.StalkData(5, 0)
        Ops.scale_stalk(src, scalar, result)
        expected = (np.array(src.data[:n], F32) * F32(scalar)).tolist()
        assert (result.id, result.dimension, result.data) == (5, n, expected), (s, scalar)


def test_normalize():
    for s in STALKS + random_stalks(4) + [([0.0, 0.0], 2), ([1e-9, 5.0], 1), ([math.nan, 1.0], 2)]:
        src = stalk(*s, stalk_id=3)
        before = (src.dimension, repr(src.data))
        n = valid(src)
        x = np.array(src.data[:n], F32)
        norm = F32(math.sqrt(F32(sequential_dot(x, x)))) if n else F32(0)
        assert Ops.normalize_stalk(src) is None
        if norm > F32(1e-8):
            assert (src.id, src.dimension, src.data) == (3, n, (x * (F32(1) / norm)).tolist()), s
        else:
            assert (src.dimension, repr(src.data)) == before, s


def test_results_may_be_an_input():
    s = stalk([1.0, 2.0, 3.0], 2, stalk_id=4)
    Ops.add_stalks(s, s, s)
    assert (s.id, s.dimension, s.data) == (4, 2, [2.0, 4.0])
    Ops.scale_stalk(s, 0.5, s)
    assert s.data == [1.0, 2.0]
    with pytest.raises(TypeError):
        Ops.add_stalks(s, None, s)


def builder(num_stalks=0, stalk_dimension=0, num_threads=0):
    config = parallel.ParallelSheafConfig()
    config.num_stalks, config.stalk_dimension, config.num_threads = num_stalks, stalk_dimension, num_threads
    return parallel.ParallelSheafBuilder(config)


def expected_value(i, j):
    h = (((i + 1) * 0x9E3779B1) ^ ((j + 1) * 0x85EBCA77)) & 0xFFFFFFFF
    return float(F32(h % 1000) / F32(1000))


@pytest.mark.parametrize("n, d", [(3, 3), (1, 0), (0, 5), (123, 4), (40, 1)])
def test_builder_values(n, d):
    b = builder(n, d, num_threads=16)
    assert b.get_stalks() == []
    expected = [[expected_value(i, j) for j in range(d)] for i in range(n)]
    for _ in range(2):                   # a second build gives the same stalks
        b.build()
        stalks = b.get_stalks()
        assert [(s.id, s.dimension) for s in stalks] == [(i, d) for i in range(n)]
        assert [s.data for s in stalks] == expected
        for s in stalks:                 # copies: changing them changes nothing
            s.data, s.dimension = [5.0], 1
    assert [s.data for s in b.get_stalks()] == expected


def builder_stalks(n, d):
    b = builder(n, d)
    b.build()
    return b.get_stalks()


def test_builder_first_values():
    assert [s.data for s in builder_stalks(3, 3)] == [f32([0.774, 0.015, 0.964]), f32([0.861, 0.548, 0.135]),
                                                      f32([0.644, 0.709, 0.254])]


@pytest.mark.parametrize("fields, message", [
    ((-1, -1, -1), "num_stalks"), ((0, -1, -1), "stalk_dimension"), ((0, 0, -1), "num_threads"),
])
def test_builder_and_benchmark_refusals(fields, message):
    with pytest.raises(ValueError, match=f"^{message} must be non-negative$"):
        builder(*fields)
    bench_name = "stalk_dim" if message == "stalk_dimension" else message
    with pytest.raises(ValueError, match=f"^{bench_name} must be non-negative$"):
        parallel.benchmark_parallel_sheaf(*fields)


@pytest.mark.parametrize("n, d, threads", [(0, 0, 0), (1, 4, 0), (5, 0, 2), (2, 1, 0), (300, 8, 3)])
def test_benchmark_rules(n, d, threads):
    r = parallel.benchmark_parallel_sheaf(n, d, threads)
    assert (r.num_stalks, r.stalk_dim, r.num_threads) == (n, d, threads)
    times = (r.sequential_time_ms, r.parallel_time_ms, r.simd_time_ms)
    assert all(math.isfinite(t) and t >= 0 for t in times)
    if n < 2 or d == 0:
        assert r.simd_time_ms == 0.0
    for speedup, divisor in ((r.speedup_parallel, r.parallel_time_ms), (r.speedup_simd, r.simd_time_ms)):
        assert speedup == (r.sequential_time_ms / divisor if divisor > 0 else 1.0)


def cell_key(ix, iy, iz):
    m = 0xFFFFFFFF
    return ((ix & m) * 73856093) ^ ((iy & m) * 19349663) ^ ((iz & m) * 83492791)


def cell(p, cell_size):
    c = max(F32(cell_size), F32(1e-6))
    return tuple(int(np.floor(F32(v) / c)) for v in p)


def nearby_model(inserted, cell_size):
    """query -> the ids of every cell within one step on each axis of the query's cell,
    cells visited with the x offset outermost and z innermost, ids in insertion order."""
    by_cell = {}
    for i, p in inserted:
        by_cell.setdefault(cell(p, cell_size), []).append(i)

    def nearby(query):
        qx, qy, qz = cell(query, cell_size)
        out = []
        for dx, dy, dz in itertools.product((-1, 0, 1), repeat=3):
            out += by_cell.get((qx + dx, qy + dy, qz + dz), [])
        return out

    return nearby


def boundary_coordinates(cell_size):
    """Coordinates within three float32 steps of the cell boundaries k * cell_size."""
    c = F32(cell_size)
    out = []
    for k in range(-4, 5):
        x = F32(k * float(c))
        for _ in range(3):
            x = np.nextafter(x, F32(-math.inf))
        for _ in range(7):
            out.append(float(x))
            x = np.nextafter(x, F32(math.inf))
    return out


def test_boundaries_tell_single_from_double_precision():
    assert any(int(np.floor(F32(x) / F32(0.7))) != math.floor(x / float(F32(0.7)))
               for x in boundary_coordinates(0.7))


@pytest.mark.parametrize("cell_size", [1.0, 0.7, 0.25, 2.5])
def test_spatial_hash_matches_the_cell_model(cell_size):
    rng = random.Random(int(cell_size * 100))
    coords = lambda: tuple(float(F32(rng.uniform(-3, 3))) for _ in range(3))
    inserted = []
    for i in range(80):
        p = coords()
        inserted.append((i, p))
        if i % 9 == 0:
            inserted.append((i, p))      # the same id twice in one cell
        if i % 13 == 0:
            inserted.append((i + 1000, inserted[rng.randrange(len(inserted))][1]))
    edges = boundary_coordinates(cell_size)
    for j, x in enumerate(edges):
        inserted.append((2000 + j, (x, 0.1, edges[-1 - j])))
    cells = {cell(p, cell_size) for _, p in inserted}
    around = {(x + dx, y + dy, z + dz) for x, y, z in cells for dx, dy, dz in itertools.product((-2, -1, 0, 1, 2), repeat=3)}
    assert len({cell_key(*c) for c in around}) == len(around)  # no shared keys: the model applies

    h = parallel.StalkSpatialHash(cell_size)
    assert h.get_nearby_stalks(point(0.0, 0.0, 0.0)) == []
    for i, p in inserted:
        h.insert_stalk(i, point(*p))
    queries = [p for _, p in inserted] + [coords() for _ in range(80)] + [(9.0, 0.0, 0.0), (-0.5, -0.5, -0.5)]
    queries += [(x + d * cell_size, 0.1, 0.1) for x in edges for d in (-1.5, 1.5)]
    model = nearby_model(inserted, cell_size)
    for q in queries:
        assert h.get_nearby_stalks(point(*q)) == model(q), q


def test_spatial_hash_examples():
    h = parallel.StalkSpatialHash(0.0)   # raised to 1e-6
    h.insert_stalk(1, point(0.0, 0.0, 0.0))
    h.insert_stalk(2, point(1.5e-6, 0.0, 0.0))
    h.insert_stalk(3, point(2.5e-6, 0.0, 0.0))
    assert h.get_nearby_stalks(point(0.0, 0.0, 0.0)) == [1, 2]

    h = parallel.StalkSpatialHash()
    h.insert_stalk(7, point(0.5, 0.5, 0.5))
    h.insert_stalk(8, point(1.5, 0.5, 0.5))
    assert h.get_nearby_stalks(point(0.2, 0.9, 0.1)) == [7, 8]
    assert h.get_nearby_stalks(point(1.5, 0.5, 0.5)) == [7, 8]
    assert h.get_nearby_stalks(point(3.5, 0.5, 0.5)) == []
    assert h.get_nearby_stalks(point(-0.5, 0.5, 0.5)) == [7]      # cell -1 borders cell 0
    assert h.get_nearby_stalks(point(-1.5, 0.5, 0.5)) == []


# Pairs of distant cells whose keys are equal: they share one list, so the
# stalks of one are neighbours of the other.
SHARED_KEYS = [((410, 844, 0), (417, 869, 0)), ((1041, -1386, 0), (1192, -367, 0)),
               ((-1293, 619, 0), (-1237, 819, 0))]


@pytest.mark.parametrize("a, b", SHARED_KEYS)
def test_cells_with_equal_keys_share_a_list(a, b):
    assert cell_key(*a) == cell_key(*b)
    h = parallel.StalkSpatialHash(1.0)
    h.insert_stalk(5, point(*(v + 0.5 for v in b)))
    assert h.get_nearby_stalks(point(*(v + 0.5 for v in a))) == [5]
    assert nearby_model([(5, tuple(v + 0.5 for v in b))], 1.0)(tuple(v + 0.5 for v in a)) == []


def test_spatial_hash_takes_any_float():
    h = parallel.StalkSpatialHash(math.nan)
    extremes = [(math.nan, 0.0, 0.0), (math.inf, -math.inf, 1.0), (3e38, -3e38, 1e20), (0.5, 0.5, 0.5)]
    for i, p in enumerate(extremes):
        h.insert_stalk(i, point(*p))
    for p in extremes:
        assert h.get_nearby_stalks(point(*p)) == [0, 1, 2, 3]   # a NaN cell size: one cell
    h = parallel.StalkSpatialHash(1.0)
    for i, p in enumerate(extremes):
        h.insert_stalk(i, point(*p))
        assert i in h.get_nearby_stalks(point(*p))
