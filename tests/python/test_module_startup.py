import ctypes
import importlib
import os
import subprocess
import sys
import types

import pytest

import pytrelk_internal
import trelk_extras

TOP_LEVEL_SUBMODULES = [
    ("npy", "NPY file format I/O (loadNpy / saveNpy)"),
    ("threading", "CPU topology detection and thread-pinning utilities"),
    ("simd_nn", "SIMD-accelerated neural network primitives"),
    ("batching", "Micro-batch processing utilities"),
    ("cache", "Feature caching with LRU eviction"),
    ("filtration", "SIMD-accelerated filtration operations"),
    ("anomaly", "Topological anomaly and drift detection"),
    ("error", "Error handling: circuit breaker, retry, observability"),
    ("memory", "Low-level memory management: pools, allocators, tracking"),
    ("spectral", "Spectral analysis: Laplacian, Dirac, persistent Laplacian"),
    ("sheaf", "Sheaf theory: engine, hardware detection, parallel/morphism ops"),
    ("compression", "Compression: PCA, quantize, config"),
    ("algorithms", "Distance metrics, KNN, persistence vectorization"),
    ("serialization", "Schema versioning, serialization formats, PH5/PH6 artifact support"),
]
SHEAF_SUBMODULES = [
    ("parallel", "Parallel sheaf construction and SIMD stalk ops"),
    ("gpu", "GPU-accelerated sheaf operations"),
    ("morphism", "Morphism operations and optimization"),
]


def test_module_docstrings():
    assert pytrelk_internal.__doc__ == "Trelk persistence bindings"
    assert trelk_extras.__doc__ == "Trelk extras: NPY I/O, thread affinity, SIMD NN operations"


def test_cublas_workspace_config_is_set_in_the_process_environment():
    getenv = ctypes.CDLL(None).getenv
    getenv.restype = ctypes.c_char_p
    assert getenv(b"CUBLAS_WORKSPACE_CONFIG") == b":4096:8"


def test_import_replaces_an_earlier_cublas_value():
    code = (
        "import ctypes, pytrelk_internal\n"
        "g = ctypes.CDLL(None).getenv; g.restype = ctypes.c_char_p\n"
        "print(g(b'CUBLAS_WORKSPACE_CONFIG').decode())\n"
    )
    env = {"CUBLAS_WORKSPACE_CONFIG": ":16:8", "PYTHONPATH": ":".join(sys.path)}
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True)
    assert out.stdout.strip() == ":4096:8"


@pytest.mark.parametrize("name", ["pytrelk_internal", "trelk_extras"])
def test_second_import_returns_the_cached_module(name):
    first = importlib.import_module(name)
    first._startup_marker = object()
    marker = first._startup_marker
    del sys.modules[name]
    try:
        second = importlib.import_module(name)
        assert second is first
        assert second._startup_marker is marker
    finally:
        sys.modules[name] = first
        del first._startup_marker


def test_top_level_holds_exactly_fourteen_submodules():
    subs = [n for n, v in vars(trelk_extras).items() if isinstance(v, types.ModuleType)]
    assert sorted(subs) == sorted(n for n, _ in TOP_LEVEL_SUBMODULES)
    for n in ("parallel", "gpu", "morphism"):
        assert not hasattr(trelk_extras, n)


@pytest.mark.parametrize("name,doc", TOP_LEVEL_SUBMODULES)
def test_top_level_submodule(name, doc):
    sub = getattr(trelk_extras, name)
    assert sub.__doc__ == doc
    assert sub.__name__ == f"trelk_extras.{name}"
    assert sub.__file__ == trelk_extras.__file__
    assert sys.modules[f"trelk_extras.{name}"] is sub


@pytest.mark.parametrize("name,doc", SHEAF_SUBMODULES)
def test_sheaf_submodule(name, doc):
    sub = getattr(trelk_extras.sheaf, name)
    assert sub.__doc__ == doc
    assert sub.__file__ == trelk_extras.__file__
    assert importlib.import_module(f"trelk_extras.sheaf.{name}") is sub


def test_sheaf_has_exactly_three_submodules():
    subs = [n for n, v in vars(trelk_extras.sheaf).items() if isinstance(v, types.ModuleType)]
    assert sorted(subs) == ["gpu", "morphism", "parallel"]


@pytest.mark.parametrize("name", ["pytrelk_internal", "trelk_extras"])
def test_subinterpreters_are_refused_at_once(name):
    # Before and after the main interpreter has imported the module, an import
    # in a subinterpreter fails with ImportError instead of waiting for ever on
    # the interpreter lock; the main interpreter's import is not disturbed.
    code = f"""
import sys, _xxsubinterpreters as interpreters
def import_in_subinterpreter():
    try:
        interpreters.run_string(interpreters.create(), "import sys; sys.path[:0] = %r; import {name}" % sys.path)
    except interpreters.RunFailedError as error:
        print(error)
import_in_subinterpreter()
import {name}
import_in_subinterpreter()
print({name}.__doc__)
"""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    refusal = f"<class 'ImportError'>: module {name} does not support loading in subinterpreters\n"
    assert out.stdout == 2 * refusal + importlib.import_module(name).__doc__ + "\n"
