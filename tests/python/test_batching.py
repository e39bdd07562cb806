"""Submodule batching: the batch configuration record and the micro-batch processor."""
import pytest

from trelk_extras import batching


def state(p):
    return p.pending, p.processed, p.batches_completed


def test_default_batch_size_is_32():
    p = batching.MicroBatchProcessor()
    for i in range(31):
        p.submit([float(i)])
    assert state(p) == (31, 0, 0)
    p.submit((x for x in (1.0, 2.0)))  # any sequence of floats, generators included
    assert state(p) == (0, 32, 1)


def test_submit_flush_and_batch_size():
    p = batching.MicroBatchProcessor(3, max_pending=1)
    p.submit([0.0, 1.0, -1.0])
    p.submit([])
    assert state(p) == (2, 0, 0)
    p.flush_batch()
    p.flush_batch()
    assert state(p) == (0, 2, 1)
    for i in range(5):
        p.submit((float(i),))
    assert state(p) == (2, 5, 2)
    p.set_batch_size(1)
    assert state(p) == (2, 5, 2)
    p.submit([7])
    assert state(p) == (0, 8, 3)
    with pytest.raises(AttributeError):
        p.pending = 0


@pytest.mark.parametrize("args", [(-1,), (1, -1), (2**64,), (1.0,)])
def test_sizes_must_be_unsigned_ints(args):
    with pytest.raises(TypeError):
        batching.MicroBatchProcessor(*args)


def test_submit_takes_only_numbers():
    p = batching.MicroBatchProcessor()
    for bad in ("abc", [1.0, "x"], None):
        with pytest.raises(TypeError):
            p.submit(bad)
    assert state(p) == (0, 0, 0)
