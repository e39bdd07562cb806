"""trelk_extras.memory: size classes, the page pool, the three allocators and the
process-wide allocation counters.

The counters and the page pool are shared by the whole process: tests work with
deltas, and the fresh-process figures run in a subprocess."""
import ctypes
import datetime
import enum
import gc
import os
import pickle
import subprocess
import sys

import pytest

import trelk_extras
from enum_protocol import check_enum_protocol
from trelk_extras import memory

PAGE = 2 * 1024 * 1024
U64_MAX = 2**64 - 1

_capsule_pointer = ctypes.pythonapi["PyCapsule_GetPointer"]
_capsule_pointer.restype = ctypes.c_void_p
_capsule_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
_capsule_destructor = ctypes.pythonapi["PyCapsule_GetDestructor"]
_capsule_destructor.restype = ctypes.c_void_p
_capsule_destructor.argtypes = [ctypes.py_object]


def address(capsule):
    """The address in an unnamed capsule (the lookup fails for a named one)."""
    return _capsule_pointer(capsule, None)


def global_counters():
    return (
        memory.get_global_allocation_count(),
        memory.get_global_deallocation_count(),
        memory.get_global_current_bytes(),
        memory.get_global_peak_bytes(),
    )


def run_fresh(code):
    """Runs code in a new interpreter that imports this build of the module."""
    module_dir = os.path.dirname(trelk_extras.__file__)
    prelude = f"import sys; sys.path.insert(0, {module_dir!r}); from trelk_extras import memory\n"
    out = subprocess.run([sys.executable, "-c", prelude + code], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    return out.stdout


# ---------------------------------------------------------------- counters


def test_fresh_process_counters():
    out = run_fresh(
        "c = lambda: (memory.get_global_allocation_count(), memory.get_global_deallocation_count(),"
        " memory.get_global_current_bytes(), memory.get_global_peak_bytes())\n"
        "print(c())\n"
        "memory.track_alloc_event(100); memory.track_free_event(40)\n"
        "print(c(), memory.get_slab_allocator_diagnostic_count())\n"
    )
    assert out.split("\n")[:2] == ["(0, 0, 0, 0)", "(1, 1, 60, 100) 1"]


def test_track_events_move_counters_by_their_figures():
    count, frees, current, _ = global_counters()
    memory.track_alloc_event(100)
    assert memory.get_global_allocation_count() == count + 1
    assert memory.get_global_current_bytes() == (current + 100) % 2**64
    assert memory.get_global_peak_bytes() >= memory.get_global_current_bytes()
    assert memory.get_slab_allocator_diagnostic_count() == memory.get_global_allocation_count()
    memory.track_free_event(100)
    assert memory.get_global_deallocation_count() == frees + 1
    assert memory.get_global_current_bytes() == current


def test_free_beyond_current_wraps_and_reset_clears_everything():
    memory.reset_global_memory_stats()
    memory.track_alloc_event(10)
    memory.track_free_event(40)
    assert global_counters() == (1, 1, 2**64 - 30, 10)
    memory.reset_global_memory_stats()
    assert global_counters() == (0, 0, 0, 0)


@pytest.mark.parametrize(
    "args, expected",
    [
        ((10, 24), 256 * 1 * (24 + 8)),  # default slab capacity 256
        ((10, 24, 4), 384),
        ((0, 24, 4), 0),
        ((257, 1), 2 * 256 * 9),
        ((10, 24, 0), 0),
        ((0, 0, 0), 0),
    ],
)
def test_estimate_memory_overhead(args, expected):
    assert memory.estimate_memory_overhead(*args) == expected


@pytest.mark.parametrize(
    "call",
    [
        lambda: memory.track_alloc_event(-1),
        lambda: memory.track_free_event(2**64),
        lambda: memory.estimate_memory_overhead(-1, 1),
        lambda: memory.RawArrayPool(-1),
        lambda: memory.RawArrayPool(64).allocate(-1),
        lambda: memory.NumaAwareAllocator(2**31),
        lambda: memory.NumaAwareAllocator().allocate(1, -1),
        lambda: memory.RawArrayPool(64).deallocate(b"not a capsule", 64),
    ],
)
def test_out_of_range_arguments_fail_matching(call):
    with pytest.raises(TypeError, match="incompatible"):
        call()


# ---------------------------------------------------------------- SizeClass

SIZE_CLASSES = [
    ("TINY16", 16), ("TINY32", 32), ("TINY64", 64), ("TINY128", 128), ("TINY256", 256),
    ("SMALL512", 512), ("SMALL1024", 1024), ("SMALL2048", 2048), ("SMALL4096", 4096),
    ("MEDIUM8192", 8192), ("MEDIUM16384", 16384), ("MEDIUM32768", 32768),
    ("LARGE65536", 65536), ("LARGE131072", 131072), ("HUGE262144", 262144),
]  # fmt: skip


def test_size_class_enumeration_protocol():
    foreign = enum.IntEnum("Other", {"TINY16": 16}).TINY16
    check_enum_protocol(memory.SizeClass, SIZE_CLASSES, underlying="uint64", foreign=foreign)
    assert memory.SizeClass.__module__ == "trelk_extras.memory"


@pytest.mark.parametrize("value", [0, 524288])
def test_allocator_classes_without_a_member(value):
    # The allocator's sixteenth class and "no class" are values without a name.
    member = memory.SizeClass(value)
    assert member.name == "???"
    assert member not in memory.SizeClass.__members__.values()
    assert pickle.loads(pickle.dumps(member)).value == value


# ---------------------------------------------------------------- page pool


@pytest.fixture
def pages():
    return memory.GlobalPagePool.instance()


def test_page_pool_is_a_singleton_without_constructor(pages):
    assert memory.GlobalPagePool.instance() is pages
    assert pages.page_size == 2097152
    assert pages.hugetlb_pages_allocated() == 0
    with pytest.raises(TypeError, match=r"^trelk_extras\.memory\.GlobalPagePool: No constructor defined!$"):
        memory.GlobalPagePool()
    with pytest.raises(AttributeError):
        pages.page_size = 4096


def test_pages_are_aligned_unnamed_capsules_reused_last_in_first_out(pages):
    base = pages.pages_allocated()
    a = pages.allocate_page()
    assert type(a).__name__ == "PyCapsule"
    assert _capsule_destructor(a) is None
    assert address(a) % PAGE == 0
    assert pages.pages_allocated() == base + 1
    pages.deallocate_page(a)
    assert pages.pages_allocated() == base
    pages.deallocate_page(None)
    assert pages.pages_allocated() == base

    again = pages.allocate_page()
    assert address(again) == address(a)
    b = pages.allocate_page()
    assert address(b) % PAGE == 0 and address(b) != address(a)
    pages.deallocate_page(again)
    pages.deallocate_page(b)
    first, second = pages.allocate_page(), pages.allocate_page()
    assert (address(first), address(second)) == (address(b), address(a))
    assert pages.hugetlb_pages_allocated() == 0
    pages.deallocate_page(first)
    pages.deallocate_page(second)
    assert pages.pages_allocated() == base


# ---------------------------------------------------------------- RawArrayPool


def test_raw_array_pool_rounds_bumps_and_resets():
    pool = memory.RawArrayPool(1024)
    first = pool.allocate(1)
    assert pool.total_allocated == 64
    second = pool.allocate(1)
    assert address(second) == address(first) + 64
    assert pool.peak_utilization == 128
    pool.deallocate(second, 1)
    assert pool.total_allocated == 127  # the caller's figure, unrounded
    assert address(pool.allocate(64)) == address(first) + 128  # no reuse before reset
    pool.reset()
    assert pool.total_allocated == 0
    assert pool.peak_utilization == 127 + 64
    assert address(pool.allocate(10)) == address(first)


def test_raw_array_pool_new_chunk_for_a_zero_capacity_pool():
    before = memory.get_global_current_bytes()
    pool = memory.RawArrayPool(0, False)
    assert pool.allocate(100) is not None
    assert pool.total_allocated == pool.peak_utilization == 128
    assert memory.get_global_current_bytes() - before == 128
    del pool
    assert memory.get_global_current_bytes() == before


def test_raw_array_pool_huge_page_chunk_comes_from_the_page_pool(pages):
    base = pages.pages_allocated()
    pool = memory.RawArrayPool(4 * PAGE, True)
    assert pages.pages_allocated() == base + 1
    block = pool.allocate(64)
    assert address(block) % PAGE == 0
    del pool
    assert pages.pages_allocated() == base


# ---------------------------------------------------------------- NumaAwareAllocator


def test_numa_aware_allocator_aligns_and_counts_the_whole_buffer():
    alloc = memory.NumaAwareAllocator()
    assert alloc.preferred_node == -1
    alloc.preferred_node = 3
    assert alloc.preferred_node == 3
    before = memory.get_global_current_bytes()
    block = alloc.allocate(100)  # default alignment 64
    assert address(block) % 64 == 0
    assert memory.get_global_current_bytes() - before == 172
    alloc.deallocate(block, 100)
    assert memory.get_global_current_bytes() - before == 72
    page_aligned = alloc.allocate(10, 4096)
    assert address(page_aligned) % 4096 == 0
    alloc.deallocate(page_aligned, 10)


# ---------------------------------------------------------------- SizeClassAllocator


@pytest.fixture(scope="module")
def size_classes():
    # About 256 MiB of untouched first chunks: build it once.
    return memory.SizeClassAllocator()


@pytest.mark.parametrize(
    "request_bytes, size_class",
    [(0, 16), (16, 16), (17, 32), (1000, 1024), (262144, 262144), (524288, 524288), (524289, 0), (U64_MAX, 0)],
)
def test_get_size_class(size_classes, request_bytes, size_class):
    result = size_classes.get_size_class(request_bytes)
    assert type(result) is int and result == size_class


def test_size_class_allocator_pool_and_heap_blocks(size_classes):
    total = size_classes.total_allocated()
    small = size_classes.allocate(16)
    assert size_classes.total_allocated() == total + 64
    size_classes.deallocate(small, 16)
    assert size_classes.total_allocated() == total + 48

    total = size_classes.total_allocated()
    large = size_classes.allocate(600000)
    assert large is not None
    assert size_classes.total_allocated() == total
    size_classes.deallocate(large, 600000)
    assert size_classes.total_allocated() == total


def test_size_class_allocator_construction_is_counted():
    count, _, current, _ = global_counters()
    alloc = memory.SizeClassAllocator()
    assert memory.get_global_allocation_count() - count == 16
    assert memory.get_global_current_bytes() - current == 268431360
    del alloc
    assert memory.get_global_current_bytes() == current


# ---------------------------------------------------------------- misuse of addresses
#
# Every allocator takes back only what it handed out, with the byte count asked
# for: anything else is a ValueError that changes nothing, and the block can
# still be returned properly afterwards.


class Scenario:
    """An allocator, one live block from it and a probe of its observable state."""

    def __init__(self, kind):
        self.kind = kind
        if kind == "page_pool":
            self.owner = memory.GlobalPagePool.instance()
            self.block, self.size = self.owner.allocate_page(), None
            self.probe = self.owner.pages_allocated
        elif kind == "raw_array_pool":
            self.owner = memory.RawArrayPool(4096)
            self.block, self.size = self.owner.allocate(100), 100
            self.probe = lambda: self.owner.total_allocated
        elif kind == "numa_aware":
            self.owner = memory.NumaAwareAllocator()
            self.block, self.size = self.owner.allocate(100, 64), 100
            self.probe = lambda: None
        elif kind == "size_class_pool":
            self.owner = memory.SizeClassAllocator()
            self.block, self.size = self.owner.allocate(100), 100
            self.probe = self.owner.total_allocated
        elif kind == "size_class_heap":
            self.owner = memory.SizeClassAllocator()
            self.block, self.size = self.owner.allocate(600000), 600000
            self.probe = self.owner.total_allocated

    def give_back(self, ptr, size=None):
        if self.kind == "page_pool":
            self.owner.deallocate_page(ptr)
        else:
            self.owner.deallocate(ptr, self.size if size is None else size)

    def state(self):
        return self.probe(), global_counters()[:3]


SCENARIOS = ["page_pool", "raw_array_pool", "numa_aware", "size_class_pool", "size_class_heap"]


# Another allocator, alive for the whole module, whose blocks stay handed out.
_OTHER = memory.RawArrayPool(1 << 20)


def _stale_capsule():
    gone = memory.RawArrayPool(4096)
    return gone.allocate(100)


# Each misuse gives the (address, byte count) to hand back; None means the
# scenario's own figure.
MISUSES = {
    "double_free": lambda s: (s.block, None),
    "datetime_capi": lambda s: (datetime.datetime_CAPI, None),
    "registered_instance": lambda s: (s.owner, None),
    "other_allocators_capsule": lambda s: (_OTHER.allocate(100), 100),
    "destroyed_allocators_capsule": lambda s: (_stale_capsule(), 100),
    "wrong_byte_count": lambda s: (s.block, (s.size or 0) + 1),
}


# Pages carry no byte count, so the wrong-count misuse has no page form.
@pytest.mark.parametrize(
    "kind,misuse",
    [(k, m) for k in SCENARIOS for m in MISUSES if not (k == "page_pool" and m == "wrong_byte_count")],
)
def test_foreign_or_repeated_addresses_are_refused(kind, misuse):
    s = Scenario(kind)
    if misuse == "double_free":
        s.give_back(s.block)
    ptr, size = MISUSES[misuse](s)
    # The global counters also move when the collector frees allocators that
    # earlier tests left in reference cycles: collect first, then hold it off.
    gc.collect()
    gc.disable()
    try:
        before = s.state()
        with pytest.raises(ValueError):
            s.give_back(ptr, size)
        assert s.state() == before
    finally:
        gc.enable()
    if misuse != "double_free":
        s.give_back(s.block)  # the real block still comes back once


def test_array_pool_chunk_is_not_a_page_to_return(pages):
    pool = memory.RawArrayPool(4 * PAGE, True)
    chunk = pool.allocate(64)
    base = pages.pages_allocated()
    with pytest.raises(ValueError):
        pages.deallocate_page(chunk)
    assert pages.pages_allocated() == base
    fresh = pages.allocate_page()
    assert address(fresh) != address(chunk)
    pages.deallocate_page(fresh)


def test_blocks_are_invalid_after_reset_and_after_the_allocator_is_gone():
    pool = memory.RawArrayPool(4096)
    block = pool.allocate(100)
    pool.reset()
    with pytest.raises(ValueError):
        pool.deallocate(block, 100)
    assert pool.total_allocated == 0

    gone = memory.RawArrayPool(4096)
    stale = gone.allocate(100)
    del gone
    successor = memory.RawArrayPool(4096)
    with pytest.raises(ValueError):
        successor.deallocate(stale, 100)


@pytest.mark.parametrize("kind", SCENARIOS)
def test_none_is_a_no_op(kind):
    s = Scenario(kind)
    before = s.state()
    assert s.give_back(None) is None
    assert s.give_back(None, 12345) is None
    assert s.state() == before
    s.give_back(s.block)


@pytest.mark.parametrize(
    "make, request_bytes",
    [
        (lambda: memory.RawArrayPool(1024).allocate, U64_MAX),
        (lambda: memory.RawArrayPool(1024).allocate, 2**64 - 64),
        (lambda: memory.RawArrayPool(1024, True).allocate, 2**64 - 64),
        (lambda: memory.NumaAwareAllocator().allocate, U64_MAX),
        (lambda: memory.NumaAwareAllocator().allocate, 2**64 - 72),
        (lambda: (lambda n: memory.NumaAwareAllocator().allocate(n, 8)), U64_MAX),
        (lambda: memory.SizeClassAllocator().allocate, U64_MAX),
    ],
)
def test_overflowing_sizes_give_none(make, request_bytes):
    allocate = make()
    before = global_counters()
    assert allocate(request_bytes) is None
    assert global_counters() == before


def test_unobtainable_first_chunk_is_a_memory_error():
    with pytest.raises(MemoryError):
        memory.RawArrayPool(U64_MAX)


# ---------------------------------------------------------------- exports


def test_native_interface_is_exported(exported_symbols):
    names = exported_symbols(trelk_extras)
    for symbol in [
        "trelk::sys::kMapFailed",
        "trelk::memory::trackAllocEvent",
        "trelk::memory::estimateMemoryOverhead",
        "trelk::memory::GlobalPagePool::instance",
        "trelk::memory::GlobalPagePool::allocatePage",
        "trelk::memory::RawArrayPool::allocate",
        "trelk::memory::NumaAwareAllocator::allocate",
        "trelk::memory::SizeClassAllocator::getSizeClass",
    ]:
        assert symbol in names, symbol
