"""Submodule sheaf.morphism: products, batched sums and chain composites against
scipy.sparse CSR in float32, the validity checks in their order, the float pool
and the queue's lifecycle as Python sees it."""
import gc
import inspect
import os
import re
import time

import numpy as np
import pytest
import scipy.sparse as sp

from trelk_extras.sheaf import morphism as M

from capped_child import run_capped

F32 = np.float32


def refused(message):
    return pytest.raises(ValueError, match=f"^{re.escape(message)}$")


def morphism(from_dim, to_dim, row_ptr, col_idx, values):
    m = M.SparseMorphism()
    m.from_dim, m.to_dim, m.row_ptr, m.col_idx, m.values = from_dim, to_dim, row_ptr, col_idx, values
    return m


def from_csr(a):
    """The morphism holding a CSR matrix as stored (duplicates and order kept)."""
    return morphism(a.shape[1], a.shape[0], a.indptr.tolist(), a.indices.tolist(), a.data.tolist())


def random_csr(rng, rows, cols, max_row=5):
    """A float32 CSR matrix whose rows may be empty, unsorted and repeat columns."""
    counts = rng.integers(0, max_row + 1, size=rows) if cols else np.zeros(rows, dtype=int)
    indptr = np.concatenate([[0], np.cumsum(counts)]).astype(np.int32)
    indices = rng.integers(0, max(cols, 1), size=indptr[-1]).astype(np.int32)
    data = (rng.standard_normal(indptr[-1]) * 4).astype(F32)
    return sp.csr_matrix((data, indices, indptr), shape=(rows, cols))


def as_f32(values):
    return np.array(values, dtype=F32)


def test_products_match_scipy_bit_for_bit():
    rng = np.random.default_rng(7)
    for _ in range(400):
        a = random_csr(rng, int(rng.integers(0, 9)), int(rng.integers(0, 9)))
        m = from_csr(a)
        # Trailing inputs beyond from_dim are ignored (an empty input would be
        # refused by apply_simd on a morphism with rows, see below).
        x = (rng.standard_normal(a.shape[1] + int(rng.integers(1, 3))) * 4).astype(F32)
        if x.size and rng.random() < 0.2:
            x[rng.integers(0, x.size)] = rng.choice([np.inf, -np.inf, np.nan])
        with np.errstate(invalid="ignore", over="ignore"):
            expected = a @ x[:a.shape[1]]
        assert expected.dtype == F32
        for method in (m.apply, m.apply_simd):
            got = as_f32(method(x.tolist()))
            np.testing.assert_array_equal(got, expected)


@pytest.mark.parametrize("method", ["apply", "apply_simd"])
def test_input_shorter_than_from_dim(method):
    m = morphism(2, 1, [0, 2], [0, 1], [1.0, 2.0])
    assert getattr(m, method)([3.0, 4.0]) == [11.0]
    with refused("SparseMorphism input is smaller than from_dim"):
        getattr(m, method)([3.0])


def test_morphisms_without_rows_or_columns():
    empty = morphism(0, 0, [0], [], [])
    assert empty.apply([]) == [] and empty.apply_simd([]) == []
    no_columns = morphism(0, 2, [0, 0, 0], [], [])
    assert no_columns.apply([]) == [0.0, 0.0]
    assert no_columns.apply_simd([1.0]) == [0.0, 0.0]
    with refused("SparseMorphism SIMD input and output pointers must be non-null"):
        no_columns.apply_simd([])


DIMENSIONS = "SparseMorphism dimensions must be non-negative"
ROW_PTR_SIZE = "SparseMorphism row_ptr size must equal to_dim + 1"
SIZES_DIFFER = "SparseMorphism col_idx and values sizes differ"
ENDPOINTS = "SparseMorphism row_ptr endpoints are inconsistent"
MONOTONIC = "SparseMorphism row_ptr must be monotonic and in range"
COLUMN = "SparseMorphism column index is out of range"

# (from_dim, to_dim, row_ptr, col_idx, values, message): each case also breaks
# the checks after the one it names, which run later.
INVALID = [
    (0, 0, [], [], [], ROW_PTR_SIZE),
    (-1, 1, [], [0], [], DIMENSIONS),
    (1, -1, [0], [], [], DIMENSIONS),
    (1, 1, [0], [], [], ROW_PTR_SIZE),
    (1, 1, [0, 1], [0], [], SIZES_DIFFER),
    (1, 1, [1, 1], [], [], ENDPOINTS),
    (2, 2, [0, 2, 1], [0, 1], [1.0, 1.0], ENDPOINTS),  # the last offset before the rows
    (2, 2, [0, 3, 2], [0, 1], [1.0, 1.0], MONOTONIC),
    (2, 3, [0, 2, 1, 2], [0, 1], [1.0, 1.0], MONOTONIC),
    (2, 1, [0, 1], [2], [1.0], COLUMN),
    (2, 1, [0, 1], [-1], [1.0], COLUMN),
    (1, 3, [0, 2, 1, 2], [0, 5], [1.0, 1.0], COLUMN),  # row 0 before the decreasing offset
]


@pytest.mark.parametrize("from_dim, to_dim, row_ptr, col_idx, values, message", INVALID)
def test_invalid_morphisms_are_refused_everywhere(from_dim, to_dim, row_ptr, col_idx, values, message):
    bad = morphism(from_dim, to_dim, row_ptr, col_idx, values)
    optimizer = M.MorphismCompositionOptimizer()
    calls = [lambda: bad.apply([1.0] * 8), lambda: bad.apply_simd([1.0] * 8),
             lambda: M.BatchedMorphismComputer().add_morphism(0, 1, bad),
             lambda: optimizer.add_morphism(0, 1, bad)]
    for call in calls:
        with refused(message):
            call()
    assert optimizer.get_composed(0, 1).row_ptr == []  # nothing stored


def test_fields_and_stored_morphisms_are_copies():
    m = morphism(1, 1, [0, 1], [0], [0.1])
    assert m.values == [float(F32(0.1))]
    m.values.append(2.0)
    assert m.values == [float(F32(0.1))]

    optimizer = M.MorphismCompositionOptimizer()
    optimizer.add_morphism(1, 2, m)
    m.values = [5.0]
    stored = optimizer.get_composed(1, 2)
    assert stored.values == [float(F32(0.1))]
    stored.values = [9.0]
    assert optimizer.get_composed(1, 2).values == [float(F32(0.1))]

    computer = M.BatchedMorphismComputer()
    computer.add_morphism(0, 1, m)
    m.values = [7.0]
    assert computer.compute_batch([0, 1], [[2.0], []]) == [[], [10.0]]


def identity(n):
    return morphism(n, n, list(range(n + 1)), list(range(n)), [1.0] * n)


def example_computer(block_size=256):
    computer = M.BatchedMorphismComputer(block_size)
    computer.add_morphism(0, 1, identity(2))
    computer.add_morphism(2, 1, morphism(2, 2, [0, 1, 1], [1], [2.0]))
    return computer


def test_batch_examples():
    assert example_computer().compute_batch([0, 1, 2], [[1, 2], [0, 0], [3, 4]]) == [[], [9.0, 2.0], []]
    # A target listed twice gets the same sum twice; a source listed twice
    # contributes through its first position only.
    assert example_computer().compute_batch([1, 0, 1, 2, 0], [[], [1, 2], [], [3, 4], [50, 50]]) == \
        [[9.0, 2.0], [], [9.0, 2.0], [], []]
    # A source that is not in the batch contributes nothing.
    assert example_computer().compute_batch([2, 1], [[3, 4], []]) == [[], [8.0, 0.0]]
    computer = M.BatchedMorphismComputer()
    assert computer.compute_batch([], []) == []
    assert computer.compute_batch([5], [[1.0]]) == [[]]


BATCH_REFUSED = [
    ([0, 1], [[1, 2]], "stalk_order and stalk_data sizes differ"),
    ([0, 1, 2], [[1], [0, 0], [3, 4]], "SparseMorphism input is smaller than from_dim"),
]


@pytest.mark.parametrize("order, data, message", BATCH_REFUSED)
def test_batch_refused(order, data, message):
    with refused(message):
        example_computer().compute_batch(order, data)


def test_batch_images_of_different_lengths():
    computer = example_computer()
    computer.add_morphism(0, 1, morphism(2, 3, [0, 1, 2, 2], [0, 1], [1.0, 1.0]))  # replaces the identity
    with refused("Batched morphism outputs for a stalk have inconsistent dimensions"):
        computer.compute_batch([0, 1, 2], [[1, 2], [0, 0], [3, 4]])


def test_batch_matches_scipy_for_every_block_size():
    rng = np.random.default_rng(11)
    for _ in range(30):
        stalks = int(rng.integers(1, 12))
        dims = rng.integers(0, 6, size=stalks)
        registry = {}
        for _ in range(int(rng.integers(0, 3 * stalks))):
            f, t = (int(v) for v in rng.integers(0, stalks, size=2))
            registry[(f, t)] = random_csr(rng, int(dims[t]), int(dims[f]))  # a repeated pair replaces
        order = [int(v) for v in rng.integers(0, stalks + 2, size=int(rng.integers(0, 2 * stalks)))]
        data = [(rng.standard_normal(int(dims[s]) if s < stalks else 1) * 4).astype(F32) for s in order]

        first = {}
        for i, s in enumerate(order):
            first.setdefault(s, i)
        expected = []
        for t in order:
            images = [a.astype(np.float64) @ data[first[f]].astype(np.float64)
                      for (f, tt), a in registry.items() if tt == t and f in first]
            expected.append(np.sum(images, axis=0) if images else None)

        results = []
        for block_size in (256, 0, -5, 1, 3):
            computer = M.BatchedMorphismComputer(block_size)
            for (f, t), a in registry.items():
                computer.add_morphism(f, t, from_csr(a))
            results.append(computer.compute_batch(order, [d.tolist() for d in data]))
        assert all(r == results[0] for r in results)
        for got, want in zip(results[0], expected):
            if want is None:
                assert got == []
            else:
                np.testing.assert_allclose(got, want, rtol=1e-5, atol=1e-5)


def canonical(a):
    a = a.copy()
    a.sort_indices()
    return a


def assert_same_csr(m, a):
    assert (m.from_dim, m.to_dim) == (a.shape[1], a.shape[0])
    assert m.row_ptr == a.indptr.tolist()
    assert m.col_idx == a.indices.tolist()
    np.testing.assert_array_equal(as_f32(m.values), a.data)


def test_chains_match_scipy_bit_for_bit():
    rng = np.random.default_rng(3)
    for _ in range(150):
        length = int(rng.integers(2, 6))
        chain = [int(v) for v in rng.permutation(20)[:length]]
        dims = rng.integers(0, 7, size=length)
        links = [random_csr(rng, int(dims[k + 1]), int(dims[k]), max_row=4) for k in range(length - 1)]
        optimizer = M.MorphismCompositionOptimizer()
        for k, link in enumerate(links):
            if link.nnz and rng.random() < 0.3:
                link.data[-1] = -link.data[0]  # cancellations
            optimizer.add_morphism(chain[k], chain[k + 1], from_csr(link))
        optimizer.register_chain(chain)
        composite = optimizer.get_composed(chain[0], chain[-1])
        if length == 2:
            assert_same_csr(composite, links[0])  # the base morphism as stored
            continue
        # scipy drops exact zeros too; sorting its columns changes no sum.
        expected = canonical(links[0])
        for link in links[1:]:
            expected = canonical(link @ expected)
        assert expected.dtype == F32
        assert_same_csr(composite, expected)


def test_composite_drops_exact_zeros_of_either_sign_and_keeps_nan():
    # A = [[1, 1], [0, 1]], B = [1, -1]: B A = [1, 0].
    optimizer = M.MorphismCompositionOptimizer()
    optimizer.add_morphism(0, 1, morphism(2, 2, [0, 2, 3], [0, 1, 1], [1.0, 1.0, 1.0]))
    optimizer.add_morphism(1, 2, morphism(2, 1, [0, 2], [0, 1], [1.0, -1.0]))
    optimizer.register_chain([0, 1, 2])
    c = optimizer.get_composed(0, 2)
    assert (c.from_dim, c.to_dim, c.row_ptr, c.col_idx, c.values) == (2, 1, [0, 1], [0], [1.0])

    optimizer.add_morphism(2, 3, morphism(1, 3, [0, 1, 2, 3], [0, 0, 0], [-0.0, float("nan"), 0.0]))
    optimizer.register_chain([1, 2, 3])
    c = optimizer.get_composed(1, 3)
    assert (c.to_dim, c.row_ptr, c.col_idx) == (3, [0, 0, 2, 2], [0, 1])
    assert np.isnan(c.values).all()


def test_chain_failures_change_nothing():
    optimizer = M.MorphismCompositionOptimizer()
    a = morphism(2, 1, [0, 2], [0, 1], [1.0, 2.0])
    optimizer.add_morphism(1, 2, a)
    optimizer.add_morphism(2, 3, morphism(1, 1, [0, 1], [0], [3.0]))
    optimizer.register_chain([1, 2, 3])
    before = optimizer.get_composed(1, 3)
    assert before.values == [3.0, 6.0]

    optimizer.add_morphism(3, 4, morphism(2, 1, [0, 0], [], []))  # from_dim 2 after to_dim 1
    cases = [([1, 2, 3, 4], "Morphism composition dimension mismatch"),
             ([1, 2, 3, 5], "Cannot compose a chain with a missing morphism"),
             ([9, 2, 3], "Cannot compose a chain with a missing morphism"),
             ([1, 3], "Cannot compose a chain with a missing morphism")]
    for chain, message in cases:
        with refused(message):
            optimizer.register_chain(chain)
    optimizer.register_chain([])
    optimizer.register_chain([7])
    # Neither the composite nor the base registry changed, and a new base
    # morphism under the composite's key does not replace the composite.
    optimizer.add_morphism(1, 3, morphism(2, 1, [0, 0], [], []))
    assert optimizer.get_composed(1, 3).values == before.values
    assert optimizer.get_composed(1, 2).values == a.values


def test_get_composed_without_entry():
    c = M.MorphismCompositionOptimizer().get_composed(5, 6)
    assert (c.from_dim, c.to_dim, c.row_ptr, c.col_idx, c.values) == (0, 0, [], [], [])
    with refused(ROW_PTR_SIZE):
        c.apply([])


def test_memory_pool():
    # 2 bytes make a pool of one float; the second call reserves nothing at the
    # very end of the pool (no float to read there).
    pool = M.MorphismMemoryPool(2)
    assert [pool.allocate_morphism(n) for n in (1, 0, 3, 0, 5)] == [0.0] * 5
    assert pool.reset() is None
    assert pool.allocate_morphism(9) == 0.0
    with refused("Morphism allocation size must be non-negative"):
        pool.allocate_morphism(-1)
    assert M.MorphismMemoryPool().allocate_morphism(0) == 0.0
    with pytest.raises(TypeError):
        M.MorphismMemoryPool(-1)


def thread_count(expected=None):
    """The number of threads; with `expected`, once it is reached or after five
    seconds (a joined thread may still be listed for a moment)."""
    deadline = time.monotonic() + 5
    n = len(os.listdir("/proc/self/task"))
    while expected is not None and n != expected and time.monotonic() < deadline:
        time.sleep(0.001)
        n = len(os.listdir("/proc/self/task"))
    return n


def test_queue_lifecycle():
    gc.collect()
    base = thread_count()
    queue = M.AsyncMorphismQueue()
    with refused("num_workers must be non-negative"):
        queue.start(-1)
    queue.start(0)
    assert thread_count() == base
    queue.start(3)
    queue.start(3)
    assert thread_count() == base + 3
    queue.stop()
    assert thread_count(base) == base
    queue.stop()
    queue.start()  # after a stop: idle workers until the destruction
    assert thread_count() == base + 2
    del queue
    gc.collect()
    assert thread_count(base) == base


def test_a_refused_start_joins_the_workers_it_started():
    # With the address space capped 256 MiB above what the process maps, the
    # system refuses a worker stack long before the 100000th: start raises
    # only once the workers it did start are joined, and a later start works.
    out = run_capped(inspect.getsource(thread_count) + """
import time
from trelk_extras.sheaf import morphism as M
base = thread_count()
queue = M.AsyncMorphismQueue()
lift = cap_address_space(256)
try:
    queue.start(100000)
except RuntimeError:
    lift()
    print("refused, workers left:", thread_count(base) - base)
queue.start(2)
print("restarted, workers:", thread_count() - base)
""")
    assert out == "refused, workers left: 0\nrestarted, workers: 2\n"
