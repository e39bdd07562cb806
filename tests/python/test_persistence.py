"""The Python surface of pytrelk_internal: registration, the options record, the
point and event conversions with their messages and check order, and the shape
of the result dictionary."""
import ctypes
import math
import os
import resource
import subprocess
import sys
import threading

import numpy as np
import pytest

import pytrelk_internal as pti

from capped_child import run_capped

INF = float("inf")
NAN = float("nan")

POINT_FUNCTIONS = [
    pti.compute_persistence,
    pti.compute_persistence_ph4,
    pti.compute_persistence_ph5,
    pti.compute_persistence_ph6,
    pti.compute_persistence_cohomology,
]
point_functions = pytest.mark.parametrize("fn", POINT_FUNCTIONS, ids=lambda f: f.__name__)

DIAGNOSTICS_TYPES = [
    ("elapsed_ms", float),
    ("operations", int),
    ("pairs", int),
    ("memory_bytes", int),
    ("backend", int),
    ("mode", int),
    ("approximation_applied", bool),
    ("approximation_tolerance", float),
]


def options(**fields):
    o = pti.PersistenceOptions()
    for name, value in fields.items():
        setattr(o, name, value)
    return o


def cloud(n=30, dim=3, seed=0):
    return np.random.default_rng(seed).random((n, dim))


def bound_message(dim):
    """The refusal of a coordinate beyond the engine's bound, which is
    sqrt(DBL_MAX / dim) / 4, written as its shortest round-trip decimal."""
    bound = math.sqrt(sys.float_info.max / dim) / 4
    return f"point coordinates must not exceed sqrt(DBL_MAX / {dim}) / 4 = {bound!r} in magnitude"


def without_timing(result):
    """The result with the run-dependent diagnostics removed."""
    diagnostics = {k: v for k, v in result["diagnostics"].items() if k not in ("elapsed_ms", "memory_bytes")}
    return {**result, "diagnostics": diagnostics}


# --- registration -----------------------------------------------------------

def test_public_names_in_registration_order():
    names = [n for n in vars(pti) if not n.startswith("_")]
    assert names == [
        "PersistenceMode", "EXACT", "APPROX",
        "PersistenceBackend", "CPU_EXACT", "CPU_ADAPTIVE_ACCELERATION", "CUDA_HYBRID",
        "PersistenceOptions",
        "compute_persistence", "compute_persistence_ph4", "compute_persistence_ph5",
        "compute_persistence_ph6", "compute_persistence_cohomology",
        "update_persistence",
        "PH5PH6Config", "PH5PH6Metrics", "PH5PH6Engine",
        "determinism_seed",
    ]


@pytest.mark.parametrize("enum,members", [
    (pti.PersistenceMode, [("EXACT", 0), ("APPROX", 1)]),
    (pti.PersistenceBackend, [("CPU_EXACT", 0), ("CPU_ADAPTIVE_ACCELERATION", 1), ("CUDA_HYBRID", 2)]),
])
def test_enumeration_members_are_module_attributes(enum, members):
    assert [(name, int(member)) for name, member in enum.__members__.items()] == members
    for name, value in members:
        member = getattr(enum, name)
        assert getattr(pti, name) == member
        assert member.value == value and member.name == name
        assert enum(value) == member
    # A classic enumeration: no ordering, no arithmetic.
    first, second = (getattr(enum, name) for name, _ in members[:2])
    with pytest.raises(TypeError):
        first < second  # noqa: B015
    with pytest.raises(TypeError):
        first + 1  # noqa: B018


def test_options_defaults_and_fields():
    o = pti.PersistenceOptions()
    assert o.mode == pti.EXACT and o.backend == pti.CPU_EXACT
    assert (o.max_dim, o.max_radius, o.threads, o.error_tolerance) == (2, 1.0, 0, 1e-12)
    o.mode, o.backend, o.max_dim, o.threads = pti.APPROX, pti.CUDA_HYBRID, 5, 3
    assert (o.mode, o.backend, o.max_dim, o.threads) == (pti.APPROX, pti.CUDA_HYBRID, 5, 3)
    # Values are checked when the options are used, not when they are stored.
    o.max_radius = NAN
    assert math.isnan(o.max_radius)


class Index:
    def __index__(self):
        return 4


@pytest.mark.parametrize("field", ["max_dim", "threads"])
def test_unsigned_option_fields_refuse_floats_and_negatives(field):
    o = pti.PersistenceOptions()
    for bad in (-1, 1.5, 2**64):
        with pytest.raises(TypeError):
            setattr(o, field, bad)
    setattr(o, field, Index())
    assert getattr(o, field) == 4
    setattr(o, field, 2**64 - 1)
    assert getattr(o, field) == 2**64 - 1


def test_arguments_by_keyword():
    points = [[0.0, 0.0], [0.5, 0.0]]
    assert pti.compute_persistence(points=points, options=options(max_dim=0))["betti_numbers"] == [1]
    assert pti.update_persistence(events=[("add", [0])], options=pti.PersistenceOptions())["betti_numbers"] == [1]


def test_determinism_seed_takes_one_unsigned_positional_int():
    assert pti.determinism_seed.__doc__.strip().endswith(
        "Set the thread-local RNG seed for deterministic reproducibility")
    pti.determinism_seed(0)
    pti.determinism_seed(2**64 - 1)
    pti.determinism_seed(Index())
    for bad in (-1, 1.5, 2**64, "1"):
        with pytest.raises(TypeError):
            pti.determinism_seed(bad)
    with pytest.raises(TypeError):
        pti.determinism_seed(seed=1)


def test_exported_determinism_state(exported_symbols):
    names = exported_symbols(pti)
    for symbol in ("trelk::determinism::cross_count", "trelk::determinism::set_cross_count_reproducible",
                   "trelk::determinism::tls_seed"):
        assert symbol in names


def test_native_callers_see_the_determinism_state():
    lib = ctypes.CDLL(pti.__file__)  # the already loaded image

    def seed():
        # dlsym resolves a thread-local symbol to the calling thread's variable.
        return ctypes.c_uint64.in_dll(lib, "_ZN5trelk11determinism8tls_seedE").value

    pti.determinism_seed(2**64 - 1)
    assert seed() == 2**64 - 1
    seen = []

    def other_thread():
        seen.append(seed())
        pti.determinism_seed(7)
        seen.append(seed())

    worker = threading.Thread(target=other_thread)
    worker.start()
    worker.join()
    assert seen == [0, 7]
    assert seed() == 2**64 - 1

    flag = ctypes.c_bool.in_dll(lib, "_ZN5trelk11determinism11cross_countE")
    setter = lib._ZN5trelk11determinism28set_cross_count_reproducibleEb
    setter.argtypes = [ctypes.c_bool]
    setter(True)
    assert flag.value is True
    setter(False)
    assert flag.value is False


# --- the result dictionary --------------------------------------------------

def assert_result_shape(result):
    assert list(result) == ["pairs", "betti_numbers", "diagnostics"]
    assert type(result["pairs"]) is list and type(result["betti_numbers"]) is list
    for pair in result["pairs"]:
        assert type(pair) is tuple and [type(v) for v in pair] == [float, float, int]
    assert all(type(b) is int for b in result["betti_numbers"])
    diagnostics = result["diagnostics"]
    assert [(k, type(v)) for k, v in diagnostics.items()] == DIAGNOSTICS_TYPES
    assert diagnostics["pairs"] == len(result["pairs"])


@point_functions
def test_point_result_shape(fn):
    result = fn(cloud(), options(max_dim=1, max_radius=0.4, backend=pti.CUDA_HYBRID))
    assert_result_shape(result)
    essential = [p for p in result["pairs"] if p[1] == INF]
    assert essential
    d = result["diagnostics"]
    assert d["backend"] == (1 if fn is pti.compute_persistence_cohomology else 2)
    assert (d["mode"], d["approximation_applied"], d["approximation_tolerance"]) == (0, False, 1e-12)


def test_event_result_shape():
    events = [("add", [0]), ("add", [1]), ("add", [2]), ("add", [0, 1]), ("add", [1, 2]), ("add", [0, 2])]
    result = pti.update_persistence(events, options(backend=pti.CUDA_HYBRID, mode=pti.APPROX, error_tolerance=0.5))
    assert_result_shape(result)
    assert sorted(result["pairs"]) == [(0.0, 1.0, 0), (0.0, 1.0, 0), (0.0, INF, 0), (1.0, INF, 1)]
    assert result["betti_numbers"] == [1, 1]
    d = result["diagnostics"]
    assert (d["backend"], d["mode"], d["approximation_applied"], d["approximation_tolerance"]) == (0, 1, True, 0.5)


def test_empty_event_stream():
    result = pti.update_persistence([])
    assert_result_shape(result)
    assert result["pairs"] == []


def test_approx_mode_drops_lifetimes_below_the_tolerance():
    X = cloud(40, 2, seed=3)
    exact = pti.compute_persistence(X, options(max_dim=1, max_radius=INF))
    approx = pti.compute_persistence(X, options(max_dim=1, max_radius=INF, mode=pti.APPROX, error_tolerance=0.05))
    assert approx["pairs"] == [p for p in exact["pairs"] if p[1] == INF or p[1] - p[0] >= 0.05]
    assert len(approx["pairs"]) < len(exact["pairs"])
    d = approx["diagnostics"]
    assert (d["mode"], d["approximation_applied"], d["approximation_tolerance"]) == (1, True, 0.05)


@pytest.mark.parametrize("fn,cap", [(pti.compute_persistence_ph4, 4), (pti.compute_persistence_ph5, 5),
                                    (pti.compute_persistence_ph6, 6)], ids=["ph4", "ph5", "ph6"])
def test_dimension_capped_variants(fn, cap):
    X = cloud(9, 4, seed=1)
    capped = fn(X, options(max_dim=9, max_radius=INF))
    assert without_timing(capped) == without_timing(pti.compute_persistence(X, options(max_dim=cap, max_radius=INF)))


# --- points: conversions, messages, check order -----------------------------

def base_cloud():
    # Exactly representable in float32, so the float32 form has the same values.
    return cloud(40, 3, seed=5).astype(np.float32).astype(np.float64)


def unaligned(X):
    raw = b"\0" + np.ascontiguousarray(X).tobytes()
    view = np.frombuffer(raw, dtype=np.float64, offset=1).reshape(X.shape)
    assert not view.flags.aligned
    return view


INPUT_FORMS = {
    "list of lists": lambda X: X.tolist(),
    "tuple of tuples": lambda X: tuple(map(tuple, X.tolist())),
    "float32": lambda X: X.astype(np.float32),
    "fortran order": lambda X: np.asfortranarray(X),
    "big-endian": lambda X: X.astype(">f8"),
    "unaligned view": unaligned,
    "strided view": lambda X: np.repeat(X, 2, axis=1)[:, ::2],
    "read-only": lambda X: np.frombuffer(X.tobytes(), dtype=np.float64).reshape(X.shape),
}


@pytest.mark.parametrize("form", INPUT_FORMS)
def test_input_forms_give_the_same_result(form):
    X = base_cloud()
    o = options(max_dim=1, max_radius=0.5)
    expected = without_timing(pti.compute_persistence(X, o))
    assert expected["pairs"]
    assert without_timing(pti.compute_persistence(INPUT_FORMS[form](X), o)) == expected


def test_integer_and_boolean_points_are_cast():
    grid = [[i, j] for i in range(4) for j in range(3)]
    o = options(max_dim=1, max_radius=1.5)
    expected = pti.compute_persistence(np.array(grid, dtype=np.float64), o)["pairs"]
    assert pti.compute_persistence(grid, o)["pairs"] == expected
    assert pti.compute_persistence(np.array(grid, dtype=np.int16), o)["pairs"] == expected
    assert pti.compute_persistence([[True, False], [False, True]], o)["pairs"] == \
        pti.compute_persistence([[1.0, 0.0], [0.0, 1.0]], o)["pairs"]


def test_caller_array_is_left_unchanged():
    X = base_cloud()
    F = np.asfortranarray(X)
    before = (X.copy(), F.copy())
    pti.compute_persistence(X, options(max_dim=1))
    pti.compute_persistence(F, options(max_dim=1))
    assert np.array_equal(X, before[0]) and np.array_equal(F, before[1])


POINT_ERRORS = [
    ([], "points must be a 2D array"),
    ([1.0, 2.0], "points must be a 2D array"),
    (3.0, "points must be a 2D array"),
    (None, "points must be a 2D array"),
    (np.zeros(4), "points must be a 2D array"),
    (np.zeros((2, 2, 2)), "points must be a 2D array"),
    (np.zeros((2, 2, 2), dtype=np.int32), "points must be a 2D array"),
    ([[]], "points cannot be empty"),
    (np.zeros((0, 3)), "points cannot be empty"),
    (np.zeros((3, 0)), "points cannot be empty"),
    (np.zeros((0, 3), dtype=np.float32), "points cannot be empty"),
    ([[1.0, 2.0], [3.0]], "points must be a 2D array-like object"),
    ([[0.0, 1.0], [NAN, 0.0]], "points contain NaN or infinite values"),
    (np.array([[0.0, -INF]]), "points contain NaN or infinite values"),
    (np.array([[0.0, 1.0], [INF, 0.0]], dtype=np.float32), "points contain NaN or infinite values"),
    (np.array([[1e300, 0.0], [NAN, 0.0]]), "points contain NaN or infinite values"),
    # Coordinates the engine cannot measure: refused, not an empty diagram.
    (np.array([[0.0, 0.0], [3e153, 0.0]]), bound_message(2)),
    ([[0.0, 0.0, 0.0], [0.0, 0.0, -1e154]], bound_message(3)),
]


@point_functions
@pytest.mark.parametrize("points,message", POINT_ERRORS, ids=range(len(POINT_ERRORS)))
def test_point_errors(fn, points, message):
    with pytest.raises(ValueError) as error:
        fn(points)
    assert str(error.value) == message


def test_numpy_conversion_errors_propagate():
    with pytest.raises(ValueError) as error:
        pti.compute_persistence([["a", "b"]])
    assert "could not convert string to float" in str(error.value)


RADIUS_MESSAGE = "max_radius must be finite and non-negative (inf allowed)"
TOLERANCE_MESSAGE = "error_tolerance must be finite and non-negative"
OPTION_ERRORS = [
    ({"max_radius": -INF}, RADIUS_MESSAGE),
    ({"max_radius": NAN}, RADIUS_MESSAGE),
    ({"max_radius": -1.0}, RADIUS_MESSAGE),
    ({"max_radius": -1e-300}, RADIUS_MESSAGE),
    ({"error_tolerance": INF}, TOLERANCE_MESSAGE),
    ({"error_tolerance": NAN}, TOLERANCE_MESSAGE),
    ({"error_tolerance": -1e-3}, TOLERANCE_MESSAGE),
    ({"max_radius": NAN, "error_tolerance": NAN}, RADIUS_MESSAGE),
]


@point_functions
@pytest.mark.parametrize("fields,message", OPTION_ERRORS, ids=range(len(OPTION_ERRORS)))
def test_options_are_checked_before_the_points(fn, fields, message):
    for points in ([[0.0, 1.0]], [], [[NAN]], "not points"):
        with pytest.raises(ValueError) as error:
            fn(points, options(**fields))
        assert str(error.value) == message


@pytest.mark.parametrize("fields,message", OPTION_ERRORS, ids=range(len(OPTION_ERRORS)))
def test_options_are_checked_before_the_events(fields, message):
    for events in ([("add", [0])], [("insert", [0])], [5]):
        with pytest.raises(ValueError) as error:
            pti.update_persistence(events, options(**fields))
        assert str(error.value) == message


@pytest.mark.parametrize("radius", [INF, 0.0, -0.0])
def test_boundary_radii_compute(radius):
    result = pti.compute_persistence([[0.0, 0.0], [3.0, 4.0]], options(max_dim=1, max_radius=radius))
    expected = [(0.0, 5.0, 0), (0.0, INF, 0)] if radius == INF else [(0.0, INF, 0), (0.0, INF, 0)]
    assert sorted(result["pairs"]) == sorted(expected)


@point_functions
@pytest.mark.parametrize("max_dim", [2**31 - 1, 2**31, 2**63, 2**64 - 1])
def test_huge_max_dim_computes_every_dimension(fn, max_dim):
    # Eight points span at most dimension 7; any max_dim from there on is the same request.
    X = cloud(8, 3, seed=4)
    assert without_timing(fn(X, options(max_dim=max_dim, max_radius=INF))) == \
        without_timing(fn(X, options(max_dim=7, max_radius=INF)))


def run_with_memory_cap(code, megabytes=1024):
    """Runs code in a fresh interpreter whose address space is capped, so an
    input that blows up memory fails at once (MemoryError or the engine's
    std::bad_alloc) instead of exhausting the machine. Returns its output."""
    cap = megabytes << 20
    env = dict(os.environ, PYTHONPATH=os.path.dirname(pti.__file__), OPENBLAS_NUM_THREADS="1")
    out = subprocess.run([sys.executable, "-c", "import numpy as np, pytrelk_internal as pti\n" + code],
                         capture_output=True, text=True, env=env, timeout=120,
                         preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (cap, cap)))
    assert out.returncode == 0, out.stderr
    return out.stdout


def test_coincident_points_cost_like_one_point():
    # 5000 copies of one point span a complete complex with 2e10 tetrahedra at
    # radius 0; merged first they are one point.
    out = run_with_memory_cap("""
o = pti.PersistenceOptions(); o.max_dim = 2; o.max_radius = float("inf")
r = pti.compute_persistence(np.full((5000, 3), 0.5), o)
print(r["pairs"], r["betti_numbers"])
""")
    assert out == "[(0.0, inf, 0)] [1]\n"


def test_exhausted_memory_in_the_engine_raises_memory_error():
    # The distances of 20000 points take far more than the 256 MiB left.
    out = run_capped("""
import numpy as np, pytrelk_internal as pti
points = np.random.default_rng(3).random((20000, 2))
options = pti.PersistenceOptions(); options.max_dim = 0; options.max_radius = float("inf")
lift = cap_address_space(256)
for compute in (pti.compute_persistence, pti.compute_persistence_cohomology):
    try:
        compute(points, options)
    except Exception as error:
        print(type(error).__name__)
""")
    assert out == "MemoryError\nMemoryError\n"


def test_a_long_simplex_without_faces_is_refused_in_linear_memory():
    # Its 200,000 faces of 199,999 vertices each would take 160 GB.
    out = run_with_memory_cap("""
try:
    pti.update_persistence([("add", list(range(200000)))])
except RuntimeError as error:
    print(error)
""")
    assert out == "event 0: persistence event stream must add simplex faces before cofaces\n"


def test_none_options_are_refused_before_anything_is_read():
    # None for the options reference raises RuntimeError before the adapter
    # looks at anything: no points or events message. Options of another type
    # do not match the function.
    for options, error, message in ((None, RuntimeError, "options must be a pytrelk_internal.PersistenceOptions, "
                                                          "not None$"),
                                    (pti.PH5PH6Config(), TypeError, "incompatible function arguments")):
        for call in (lambda: pti.compute_persistence([[NAN]], options),
                     lambda: pti.compute_persistence_cohomology([], options),
                     lambda: pti.update_persistence([("insert", [0])], options)):
            with pytest.raises(error, match=message):
                call()


# --- events -----------------------------------------------------------------

def edge_with_vertices(edge):
    return [("add", [0]), ("add", [1]), ("add", edge)]


@pytest.mark.parametrize("events", [
    [("add", [0]), ["add", (1,)], ("add", [0, 1])],
    [(b"add", [0]), (bytearray(b"add"), [1]), ("add", [1, 0])],
    edge_with_vertices([1, 0, 0]),
    edge_with_vertices((v for v in (1, 0))),
    edge_with_vertices({0, 1}),
    edge_with_vertices({0: "a", 1: "b"}.keys()),
    edge_with_vertices(range(2)),
    edge_with_vertices(np.array([0, 1], dtype=np.int64)),
    iter(edge_with_vertices([0, 1])),
    edge_with_vertices([0, 1]) + [("add", [2]), ("remove", [2]), ("remove", [2, 3])],
], ids=["list item", "bytes type", "duplicates", "generator", "set", "dict keys", "range", "ndarray",
        "iterator", "removes"])
def test_event_forms_describe_one_edge(events):
    result = pti.update_persistence(events)
    assert sorted(result["pairs"]) == [(0.0, 1.0, 0), (0.0, INF, 0)]
    assert result["betti_numbers"] == [1]


class BrokenIndex:
    def __index__(self):
        raise KeyError("no index")


class BrokenEvent:
    def __iter__(self):
        raise KeyError("no event")


EVENT_ERRORS = [
    # The item itself: a tuple of two, or what tuple() makes one of.
    ([("add",)], ValueError, "event 0: each event must be a tuple: (type, simplex)"),
    ([("add", [0], 1)], ValueError, "event 0: each event must be a tuple: (type, simplex)"),
    ([("add", [0]), "add"], ValueError, "event 1: each event must be a tuple: (type, simplex)"),
    ([5], TypeError, "event 0: each event must be a tuple: (type, simplex), not int"),
    ([("add", [0]), None], TypeError, "event 1: each event must be a tuple: (type, simplex), not NoneType"),
    # The type, checked before the simplex.
    ([("insert", [0])], ValueError, "event 0: event type must be 'add' or 'remove'"),
    ([("ADD", [0])], ValueError, "event 0: event type must be 'add' or 'remove'"),
    ([("add ", [0])], ValueError, "event 0: event type must be 'add' or 'remove'"),
    ([("add", [0]), ("add", [1]), ("ad", [0])], ValueError, "event 2: event type must be 'add' or 'remove'"),
    ([("insert", "no simplex")], ValueError, "event 0: event type must be 'add' or 'remove'"),
    ([("\udc80", [0])], ValueError, "event 0: event type must be 'add' or 'remove'"),
    ([(0, [0])], TypeError, "event 0: type must be str, bytes or bytearray, not int"),
    ([("add", [0]), (None, [1])], TypeError, "event 1: type must be str, bytes or bytearray, not NoneType"),
    # The simplex and its vertices.
    ([("add", "012")], TypeError, "event 0: simplex must be a sequence of ints, not str"),
    ([("add", b"01")], TypeError, "event 0: simplex must be a sequence of ints, not bytes"),
    ([("add", [0]), ("add", 0)], TypeError, "event 1: simplex must be a sequence of ints, not int"),
    ([("add", [0.5])], TypeError, "event 0: simplex vertex must be an int, not float"),
    ([("add", [0]), ("add", [0, "1"])], TypeError, "event 1: simplex vertex must be an int, not str"),
    ([("add", [2**31])], ValueError, "event 0: simplex vertex 2147483648 is outside the 32-bit int range"),
    ([("add", [0]), ("add", [1]), ("add", (0, np.int64(-2**31 - 1)))], ValueError,
     "event 2: simplex vertex -2147483649 is outside the 32-bit int range"),
    # The caller's own objects raise their own errors.
    ([("add", [BrokenIndex()])], KeyError, "'no index'"),
    ([("add", [0]), BrokenEvent()], KeyError, "'no event'"),
    # The replay, event by event: the first refused event decides.
    ([("add", [0, 1])], RuntimeError, "event 0: persistence event stream must add simplex faces before cofaces"),
    ([("add", [0]), ("add", [0, 1, 2])], RuntimeError,
     "event 1: persistence event stream must add simplex faces before cofaces"),
    ([("add", [0]), ("add", [1]), ("remove", [1]), ("add", [0, 1])], RuntimeError,
     "event 3: persistence event stream must add simplex faces before cofaces"),
    ([("add", [])], RuntimeError, "event 0: persistence event simplex must be non-empty and non-negative"),
    ([("add", [0]), ("add", [-1])], RuntimeError,
     "event 1: persistence event simplex must be non-empty and non-negative"),
    ([("add", [0]), ("add", [1]), ("remove", [3, -2])], RuntimeError,
     "event 2: persistence event simplex must be non-empty and non-negative"),
    ([("add", [0, 1]), ("add", [-1])], RuntimeError,
     "event 0: persistence event stream must add simplex faces before cofaces"),
]


@pytest.mark.parametrize("events,error,message", EVENT_ERRORS, ids=range(len(EVENT_ERRORS)))
def test_event_errors(events, error, message):
    with pytest.raises(error) as raised:
        pti.update_persistence(events)
    assert str(raised.value) == message


def test_errors_of_the_event_iteration_propagate():
    def events():
        yield ("add", [0])
        raise KeyError("stream broke")

    with pytest.raises(KeyError, match="stream broke"):
        pti.update_persistence(events())
    with pytest.raises(TypeError, match="incompatible function arguments"):
        pti.update_persistence(5)
