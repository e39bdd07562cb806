"""threading: the topology record and its detection against os.cpu_count(),
the 32-bit int arguments, and the pinning stubs."""
import os
import threading

import pytest

import trelk_extras
from trelk_extras import threading as tthreading

CpuTopology = tthreading.CpuTopology
INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1


def test_default_record():
    t = CpuTopology()
    assert (t.num_packages, t.num_cores, t.num_threads, t.numa_nodes) == (0, 0, 0, 1)
    assert repr(t) == "CpuTopology(packages=0, cores=0, threads=0, numa_nodes=1)"
    for cpu in (7, 0, -1, -5, INT32_MIN, INT32_MAX):
        assert t.core_of(cpu) == cpu
        assert t.numa_node_of(cpu) == 0
        assert t.package_of(cpu) == 0
    assert t.same_core_as(3, 3) and not t.same_core_as(3, 4)
    assert t.same_numa_as(0, 1000)


def test_detected_topology_counts_online_cpus():
    n = os.cpu_count()
    t = tthreading.detect_cpu_topology()
    assert (t.num_packages, t.num_cores, t.num_threads, t.numa_nodes) == (1, n, n, 1)
    assert repr(t) == f"CpuTopology(packages=1, cores={n}, threads={n}, numa_nodes=1)"
    assert [t.core_of(i) for i in range(n)] == list(range(n))
    assert all(t.numa_node_of(i) == 0 and t.package_of(i) == 0 for i in range(-1, n + 2))
    assert t.core_of(n + 100) == n + 100 and t.core_of(-1) == -1
    assert t.same_numa_as(0, n - 1)
    assert n < 2 or not t.same_core_as(0, 1)


def test_fields_are_read_only_and_there_are_no_extra_attributes():
    t = CpuTopology()
    for field in ("num_packages", "num_cores", "num_threads", "numa_nodes"):
        with pytest.raises(AttributeError):
            setattr(t, field, 4)
    with pytest.raises(AttributeError):
        t.cpu_to_core  # the per-CPU vectors stay native
    with pytest.raises(AttributeError):
        t.extra = 1


@pytest.mark.parametrize(
    "call",
    [
        lambda v: CpuTopology().core_of(v),
        lambda v: CpuTopology().numa_node_of(v),
        lambda v: CpuTopology().package_of(v),
        lambda v: CpuTopology().same_core_as(v, 0),
        lambda v: CpuTopology().same_numa_as(0, v),
        tthreading.pin_current_thread_to_core,
        tthreading.pin_current_thread_to_package,
        tthreading.pin_current_thread_to_numa_node,
    ],
)
def test_int_arguments_are_signed_32_bit(call):
    call(INT32_MIN)
    call(INT32_MAX)
    for bad in (INT32_MAX + 1, INT32_MIN - 1, 1.0, "1"):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            call(bad)


def test_pinning_is_a_no_op_and_current_cpu_is_zero():
    affinity = os.sched_getaffinity(0)
    for v in (-1, 0, 3, INT32_MAX):
        assert tthreading.pin_current_thread_to_core(v) is None
        assert tthreading.pin_current_thread_to_package(v) is None
        assert tthreading.pin_current_thread_to_numa_node(v) is None
    assert os.sched_getaffinity(0) == affinity
    seen = []
    worker = threading.Thread(target=lambda: seen.append((tthreading.get_current_cpu(), tthreading.get_current_numa_node())))
    worker.start()
    worker.join()
    assert seen == [(0, 0)]
    assert (tthreading.get_current_cpu(), tthreading.get_current_numa_node()) == (0, 0)


DOCS = {
    "detect_cpu_topology": ([], "Detect the system CPU topology"),
    "pin_current_thread_to_core": (["cpu_id"], "Pin the calling thread to a specific CPU core"),
    "pin_current_thread_to_package": (["package_id"], "Pin the calling thread to a specific CPU package/socket"),
    "pin_current_thread_to_numa_node": (["numa_node"], "Pin the calling thread to a specific NUMA node"),
    "get_current_cpu": ([], "Return the logical CPU ID of the calling thread"),
    "get_current_numa_node": ([], "Return the NUMA node of the calling thread"),
    "CpuTopology.package_of": (["cpu_id"], "Return the package (socket) ID for a logical CPU"),
    "CpuTopology.numa_node_of": (["cpu_id"], "Return the NUMA node for a logical CPU"),
    "CpuTopology.core_of": (["cpu_id"], "Return the physical core for a logical CPU"),
    "CpuTopology.same_core_as": (["a", "b"], "Return True if two logical CPUs share a physical core"),
    "CpuTopology.same_numa_as": (["a", "b"], "Return True if two logical CPUs share a NUMA node"),
}


@pytest.mark.parametrize("name", DOCS)
def test_names_and_docstrings(name):
    args, text = DOCS[name]
    owner, _, attr = name.rpartition(".")
    fn = getattr(CpuTopology(), attr) if owner else getattr(tthreading, attr)
    fn(**{a: 0 for a in args})  # every argument by keyword
    signature, blank, doc = fn.__doc__.split("\n", 2)
    assert signature.startswith(f"{attr}(") and blank == "" and doc.strip() == text


def test_native_interface_is_exported(exported_symbols):
    names = exported_symbols(trelk_extras)
    for symbol in (
        "trelk::core::detectCpuTopology",
        "trelk::core::CpuTopology::coreOf",
        "trelk::core::pinThreadToCore",
        "trelk::core::getCurrentCpu",
        "trelk::core::ThreadPool::ThreadPool",
        "trelk::core::ThreadPool::enqueue",
        "trelk::core::ThreadPool::wait",
        "trelk::core::NumaAwareThreadPool::enqueueOnNode",
        "trelk::core::NumaAwareThreadPool::waitAll",
    ):
        assert symbol in names, symbol
