"""Submodule cache: the feature cache, its records, the ring buffer and the
process-wide cache registry."""
import gc
import os
import subprocess
import sys
import time

import numpy as np
import pytest

import trelk_extras
from trelk_extras import cache

I64_MIN, I64_MAX = -2**63, 2**63 - 1


def make_cache(max_entries=16, ttl_ns=10):
    cfg = cache.CacheConfig()
    cfg.max_entries = max_entries
    cfg.ttl_ns = ttl_ns
    cfg.enable_shared_memory = False
    return cache.FeatureCache(cfg)


def f32(values):
    return [float(np.float32(v)) for v in values]


def run_in_fresh_process(code):
    """Runs code in a fresh interpreter that has imported `cache` and
    `cap_address_space(extra_bytes)`, which caps the address space at what the
    process maps now plus extra_bytes, so that memory blowing up fails at once
    (MemoryError) instead of exhausting the machine. Returns the completed process."""
    prelude = """
import os, resource
from trelk_extras import cache

def cap_address_space(extra_bytes):
    with open("/proc/self/statm") as f:
        mapped = int(f.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
    resource.setrlimit(resource.RLIMIT_AS, (mapped + extra_bytes, resource.RLIM_INFINITY))
"""
    env = dict(os.environ, PYTHONPATH=os.path.dirname(trelk_extras.__file__))
    return subprocess.run([sys.executable, "-c", prelude + code], capture_output=True, text=True, env=env,
                          timeout=120)


# --- feature cache ------------------------------------------------------------------------

def test_lookups_on_an_empty_cache():
    c = make_cache()
    assert c.get_feature(1, 100) == (False, [])
    assert c.get_latest_feature(1) == (False, [], 0)
    assert c.get_features_batch([], []) == ([], [])
    stats = c.get_stats()
    assert (stats.accesses, stats.miss_rate, stats.total_entries) == (2, 1.0, 0)


def test_features_come_back_as_float32_values():
    c = make_cache()
    values = [0.1, -2.5, 3e-8, 1e30, 123456789.0]
    assert c.put_feature(7, 1000, values) is True
    assert c.get_feature(7, 1005) == (True, f32(values))
    assert c.get_latest_feature(7) == (True, f32(values), 1000)


def test_batches():
    c = make_cache()
    c.put_features_batch([1, 3], [100, 300], [[1.0], [3.0, 4.0]])
    found, features = c.get_features_batch([1, 2, 3], [101, 200, 299])
    assert found == [True, False, True]
    assert features == [[1.0], [], [3.0, 4.0]]
    s = c.get_stats()
    assert s.accesses == 3 and s.hit_rate == pytest.approx(2 / 3, rel=1e-15)


@pytest.mark.parametrize("call", [
    lambda c: c.put_features_batch([1, 2], [100], [[1.0], [2.0]]),
    lambda c: c.put_features_batch([1, 2], [100, 200], [[1.0]]),
    lambda c: c.get_features_batch([1, 2, 3], [100, 200]),
])
def test_batches_with_too_few_timestamps_or_features_are_refused(call):
    c = make_cache()
    with pytest.raises(ValueError):
        call(c)
    s = c.get_stats()
    assert (s.total_entries, s.accesses) == (0, 0)


def test_timestamps_at_the_ends_of_the_range():
    c = make_cache(ttl_ns=I64_MAX)
    c.put_feature(1, I64_MIN, [1.0])
    assert c.get_feature(1, I64_MAX) == (False, [])
    assert c.get_feature(1, -1) == (False, [])
    assert c.get_feature(1, I64_MIN + I64_MAX - 1) == (True, [1.0])
    with pytest.raises(TypeError):
        c.put_feature(1, 2**63, [1.0])
    with pytest.raises(TypeError):
        c.get_feature(1, 1.5)


def test_zero_capacity_is_refused():
    cfg = cache.CacheConfig()
    cfg.max_entries = 0
    with pytest.raises(ValueError):
        cache.FeatureCache(cfg)


def test_the_cache_keeps_its_own_configuration():
    cfg = cache.CacheConfig()
    cfg.max_entries = 2
    cfg.enable_shared_memory = False
    c = cache.FeatureCache(cfg)
    cfg.max_entries = 10
    for t in (1, 2, 3):
        c.put_feature(5, t * 10**12, [float(t)])
    assert c.get_stats().total_entries == 2


def test_expiry_compares_with_the_monotonic_clock():
    c = make_cache(ttl_ns=60 * 10**9)
    now = time.monotonic_ns()
    c.put_feature(1, now, [1.0])
    c.put_feature(1, time.time_ns(), [2.0])  # another time base: far from the clock
    c.put_feature(2, now - 1000, [3.0])
    c.evict_expired()
    s = c.get_stats()
    assert (s.total_entries, s.evictions) == (2, 1)
    assert c.get_latest_feature(1) == (True, [1.0], now)


def test_statistics_are_a_snapshot():
    c = make_cache()
    c.put_feature(1, 100, [1.0])
    for ts in (100, 105, 95):
        c.get_feature(1, ts)
    c.get_feature(1, 200)
    s = c.get_stats()
    c.put_feature(2, 100, [2.0])
    c.clear_all()
    assert (s.total_entries, s.memory_usage_bytes, s.accesses, s.hit_rate, s.miss_rate) == (1, 64, 4, 0.75, 0.25)
    with pytest.raises(AttributeError):
        s.accesses = 0
    assert c.get_stats().accesses == 0


def test_a_ring_of_2_to_the_40_slots_holds_an_entry():
    # Such a ring once failed to allocate and left an empty place in the symbol
    # table, which get_stats and the evictions then dereferenced (signal 11).
    out = run_in_fresh_process("""
cap_address_space(512 << 20)
cfg = cache.CacheConfig(); cfg.max_entries = 2**40; cfg.enable_shared_memory = False
c = cache.FeatureCache(cfg)
try:
    stored = c.put_feature(7, 1, [1.0])
except MemoryError:
    stored = False
s = c.get_stats()
c.evict_expired()
c.evict_lru(0)
print(stored, s.total_entries, c.get_stats().evictions)
""")
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["True", "1", "1"]


def test_lookups_of_unknown_symbols_commit_no_slot_memory():
    # Every lookup creates its symbol's (empty) ring; with the default 100000
    # slots per ring, 5000 of them used to need 32 GB.
    out = run_in_fresh_process("""
cfg = cache.CacheConfig(); cfg.enable_shared_memory = False
c = cache.FeatureCache(cfg)
c.put_feature(0, 100, [1.0, 2.0])
cap_address_space(64 << 20)
for symbol in range(1, 5001):
    c.get_feature(symbol, 100)
    c.get_latest_feature(-symbol)
c.put_feature(17, 100, [3.0])
print(c.get_feature(17, 100), c.get_feature(0, 100))
s = c.get_stats()
print(s.total_entries, s.memory_usage_bytes, s.accesses, s.hit_rate)
""")
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == ["(True, [3.0]) (True, [1.0, 2.0])", "2 128 10002 " + repr(2 / 10002)]


# --- ring buffer --------------------------------------------------------------------------

def test_ring_buffer_accepts_until_full():
    b = cache.RingBuffer(2)
    entry = cache.FeatureEntry()
    assert [b.push(entry) for _ in range(3)] == [True, True, False]
    assert (b.size(), b.capacity(), b.empty(), b.full()) == (2, 2, False, True)
    b.clear()
    assert (b.size(), b.empty(), b.full()) == (0, True, False)
    assert b.push(entry)

    zero = cache.RingBuffer(0)
    assert (zero.capacity(), zero.full(), zero.empty()) == (0, True, True)
    assert zero.push(entry) is False


@pytest.mark.parametrize("capacity", [-1, 2**64, 1.0, None])
def test_ring_buffer_capacity_must_be_an_unsigned_int(capacity):
    with pytest.raises(TypeError):
        cache.RingBuffer(capacity)


# --- registry -----------------------------------------------------------------------------

def test_registry_shares_a_cache_created_in_python():
    m = cache.CacheManager.instance()
    assert cache.CacheManager.instance() is m
    c = make_cache()
    c.put_feature(3, 1000, [0.5])
    m.register_cache("test_cache.shared", c)
    assert m.get_cache("test_cache.shared") is c
    del c
    gc.collect()
    again = m.get_cache("test_cache.shared")
    assert again.get_feature(3, 1001) == (True, [0.5])
    assert m.get_cache_names().count("test_cache.shared") == 1

    # Replacing the registration leaves an earlier reference usable.
    m.register_cache("test_cache.shared", make_cache())
    assert m.get_cache("test_cache.shared") is not again
    assert again.get_latest_feature(3) == (True, [0.5], 1000)
    assert m.get_cache_names().count("test_cache.shared") == 1


def test_registry_refuses_none_and_unknown_names_give_none():
    m = cache.CacheManager.instance()
    with pytest.raises(TypeError):
        m.register_cache("test_cache.none", None)
    assert "test_cache.none" not in m.get_cache_names()
    assert m.get_cache("test_cache.never_registered") is None


def test_cleanup_clears_every_registered_cache_and_keeps_the_names():
    m = cache.CacheManager.instance()
    first, second = make_cache(), make_cache()
    m.register_cache("test_cache.first", first)
    m.register_cache("test_cache.second", second)
    first.put_feature(1, 100, [1.0])
    second.get_feature(1, 100)
    m.cleanup_all_caches()
    assert first.get_stats().total_entries == 0
    assert second.get_stats().accesses == 0
    assert {"test_cache.first", "test_cache.second"} <= set(m.get_cache_names())


def test_a_fresh_process_has_an_empty_registry():
    out = run_in_fresh_process("print(cache.CacheManager.instance().get_cache_names())")
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "[]"
