"""Submodule error: enumerations, records, circuit breaker, retry backoff,
observability reports and the process-wide error-handling manager."""
import gc
import json
import math
import os
import pickle
import random
import subprocess
import sys
import threading
import time

import pytest
from enum_protocol import check_enum_protocol
from prometheus_client.parser import text_string_to_metric_families

import trelk_extras
from trelk_extras import error

E = error.ErrorCode
S = error.CircuitBreakerState

ERROR_CODES = [
    ("SUCCESS", 0), ("IO_TIMEOUT", 0x100), ("IO_READ_ERROR", 0x101), ("IO_WRITE_ERROR", 0x102),
    ("GPU_OOM", 0x200), ("GPU_TIMEOUT", 0x201), ("GPU_KERNEL_ERROR", 0x202),
    ("NUM_NAN", 0x300), ("NUM_INF", 0x301), ("NUM_CONVERGENCE_FAILURE", 0x302),
    ("DET_MISMATCH", 0x400), ("DET_SEED_MISMATCH", 0x401), ("DET_THREAD_ORDER_MISMATCH", 0x402),
    ("CPU_OVERLOAD", 0x500), ("CPU_QUEUE_SATURATION", 0x501), ("CPU_AFFINITY_ERROR", 0x502),
    ("PH_ABORT", 0x600), ("PH_TIME_BUDGET_EXCEEDED", 0x601), ("PH_WINDOW_TOO_LARGE", 0x602),
]
BREAKER_STATES = [("CLOSED", 0), ("OPEN", 1), ("HALF_OPEN", 2)]

# Names that break hand-made JSON: quotes, backslashes, every control byte,
# a DEL and non-ASCII text.
AWKWARD = ['say "hi"', "back\\slash", "tab\there\nnew\rline", "".join(map(chr, range(32))),
           "\x7f del", "caf\u00e9 \u2603 \U0001f600", "", "{\"a\":1}", "\\u0041"]


def manual_breaker(max_failures=5, **fields):
    cfg = error.CircuitBreakerConfig()
    cfg.max_consecutive_failures = max_failures
    cfg.enable_automatic_recovery = False
    for name, value in fields.items():
        setattr(cfg, name, value)
    return error.CircuitBreaker(cfg)


def wait_for_state(breaker, state, limit=3.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if breaker.get_state() == state:
            return True
        time.sleep(0.005)
    return breaker.get_state() == state


def run_python(code):
    """Runs code in a fresh interpreter that imports this build's modules."""
    env = dict(os.environ, PYTHONPATH=os.path.dirname(trelk_extras.__file__))
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=60)
    assert out.returncode == 0, out.stderr
    return out.stdout


# --- enumerations -------------------------------------------------------------------------

def test_error_code_protocol():
    check_enum_protocol(E, ERROR_CODES, underlying="uint32", foreign=S.CLOSED)


def test_circuit_breaker_state_protocol():
    check_enum_protocol(S, BREAKER_STATES, underlying="int32", foreign=E.SUCCESS)


def test_enumerations_compare_only_within_themselves():
    assert E.SUCCESS != S.CLOSED and S.CLOSED != E.SUCCESS
    assert E.SUCCESS != 0 and not (E.SUCCESS == 0)
    assert E(0x601) == E.PH_TIME_BUDGET_EXCEEDED
    invalid_input = E(1540)  # 0x604 has no member
    assert (invalid_input.name, invalid_input.value, repr(invalid_input)) == ("???", 1540, "<ErrorCode.???: 1540>")
    assert len({E.GPU_OOM, E(512), E.GPU_TIMEOUT}) == 2
    for bad in (lambda: E.GPU_OOM < E.GPU_TIMEOUT, lambda: E.GPU_OOM + 1, lambda: E.GPU_OOM | E.SUCCESS):
        with pytest.raises(TypeError):
            bad()
    assert (E.CPU_AFFINITY_ERROR.value, S.HALF_OPEN.value) == (1282, 2)


# --- records ------------------------------------------------------------------------------

RECORD_DEFAULTS = {
    "CallContract": dict(time_budget_ms=0.0, strict_time_enforcement=False, operation_name="", params_hash=0,
                         window_start_ns=0, window_end_ns=0),
    "CircuitBreakerConfig": dict(max_consecutive_failures=5, cooldown_ms=5000, enable_automatic_recovery=True,
                                 recovery_sample_ratio=0.1),
    "ErrorEvent": dict(error_code=E.SUCCESS, operation_name="", params_hash=0, window_start_ns=0, window_end_ns=0,
                       duration_ms=0.0, error_message="", recovery_reason="", metadata={}),
    "CircuitBreakerStats": dict(total_operations=0, successful_operations=0, failed_operations=0,
                                consecutive_failures=0, current_state=S.CLOSED, failing_operations=[]),
    "RetryConfig": dict(max_retries=2, backoff_ms=[50, 200], enable_exponential_backoff=True, enable_jitter=True,
                        jitter_factor=0.1, transient_errors=[E.GPU_OOM, E.GPU_TIMEOUT, E.IO_TIMEOUT, E.CPU_OVERLOAD]),
    "RetryStats": dict(total_retries=0, successful_retries=0, failed_retries=0, error_counts={},
                       operation_retry_counts={}, average_backoff_ms=0.0),
    "ObservabilityConfig": dict(enable_structured_logging=True, enable_metric_increment=True, log_format="json",
                                metric_prefix="trelk.tda", enable_performance_correlation=True),
    "ObservabilityStats": dict(total_error_events=0, error_code_counts={}, operation_error_counts={},
                               duration_histograms={}, performance_correlations={}),
}


@pytest.mark.parametrize("name", sorted(RECORD_DEFAULTS))
def test_record_defaults(name):
    record = getattr(error, name)()
    for field, value in RECORD_DEFAULTS[name].items():
        got = getattr(record, field)
        assert got == value and type(got) is type(value), field
    with pytest.raises(AttributeError):
        record.not_a_field = 1


def test_record_fields_are_copies_and_check_their_types():
    cfg = error.RetryConfig()
    cfg.backoff_ms.append(400)
    cfg.transient_errors.append(E.NUM_NAN)
    assert cfg.backoff_ms == [50, 200] and len(cfg.transient_errors) == 4
    cfg.backoff_ms = [1, 2, 3]
    assert cfg.backoff_ms == [1, 2, 3]
    with pytest.raises(TypeError):
        cfg.transient_errors = [512]

    c = error.CallContract()
    c.window_start_ns = -1
    c.window_end_ns = -2**63
    c.params_hash = 2**64 - 1
    assert (c.window_start_ns, c.window_end_ns, c.params_hash) == (-1, -2**63, 2**64 - 1)
    for field, bad in [("params_hash", -1), ("params_hash", 2**64), ("window_start_ns", 2**63),
                       ("params_hash", 1.0), ("time_budget_ms", "1")]:
        with pytest.raises(TypeError):
            setattr(c, field, bad)
    assert c.params_hash == 2**64 - 1

    e = error.ErrorEvent()
    with pytest.raises(TypeError):
        e.error_code = 512
    e.error_code = E.GPU_OOM
    first = e.error_code
    e.error_code = E.NUM_NAN
    assert first == E.GPU_OOM, "enum fields are read as new instances"
    e.metadata = {"k": "v"}
    e.metadata["x"] = "y"
    assert e.metadata == {"k": "v"}


def test_handling_stats_fields_are_references_into_their_owner():
    stats = error.ErrorHandlingStats()
    assert stats.circuit_breaker_stats.current_state == S.CLOSED
    retry = stats.retry_stats
    retry.total_retries = 7
    assert stats.retry_stats.total_retries == 7
    del stats
    gc.collect()
    assert retry.total_retries == 7, "the reference keeps its owner alive"
    owner = error.ErrorHandlingStats()
    replacement = error.RetryStats()
    replacement.failed_retries = 3
    owner.retry_stats = replacement
    replacement.failed_retries = 4
    assert owner.retry_stats.failed_retries == 3, "assignment copies the record"


# --- error events -------------------------------------------------------------------------

EVENT_KEYS = ["error_code", "operation_name", "params_hash", "window_start_ns", "window_end_ns", "duration_ms",
              "error_message", "recovery_reason", "timestamp_ns", "metadata"]


def test_default_event_renderings():
    e = error.ErrorEvent()
    parsed = json.loads(e.to_json())
    assert list(parsed) == EVENT_KEYS
    assert parsed == dict(error_code=0, operation_name="", params_hash=0, window_start_ns=0, window_end_ns=0,
                          duration_ms=0, error_message="", recovery_reason="", timestamp_ns=0, metadata={})
    assert e.to_structured_log() == 'error_code=0 operation= duration_ms=0 error_message=""'


@pytest.mark.parametrize("text", AWKWARD)
def test_event_json_survives_awkward_strings(text):
    e = error.ErrorEvent()
    e.error_code = E(1540)
    e.operation_name = text
    e.error_message = text + "!"
    e.recovery_reason = text
    e.params_hash = 2**64 - 1
    e.window_start_ns = -2**63
    e.window_end_ns = -1
    e.duration_ms = 1234567.0
    e.metadata = {text: text, "plain": "value"}
    line = e.to_json()
    assert "\n" not in line and "\r" not in line
    parsed = json.loads(line)
    assert list(parsed) == EVENT_KEYS
    assert parsed["error_code"] == 1540
    assert (parsed["operation_name"], parsed["error_message"], parsed["recovery_reason"]) == (text, text + "!", text)
    assert (parsed["params_hash"], parsed["window_start_ns"], parsed["window_end_ns"]) == (2**64 - 1, -2**63, -1)
    assert parsed["duration_ms"] == 1.23457e+06
    assert parsed["metadata"] == {text: text, "plain": "value"}


def test_structured_log_copies_strings_and_orders_items():
    e = error.ErrorEvent()
    e.error_code = E.GPU_OOM
    e.operation_name = 'a "b"'
    e.error_message = "m\\n"
    e.duration_ms = 0.00001
    assert e.to_structured_log() == 'error_code=512 operation=a "b" duration_ms=1e-05 error_message="m\\n"'
    e.recovery_reason = "retried"
    e.metadata = {"k": "v"}
    assert e.to_structured_log() == ('error_code=512 operation=a "b" duration_ms=1e-05 error_message="m\\n" '
                                     'recovery_reason="retried" k="v"')


def test_duration_text_matches_percent_g():
    rng = random.Random(17)
    values = [0.0, -0.0, 12.5, 1234567.0, 0.00001, 1e-4, 999999.5, 1e300, 5e-324, -2.5e-7,
              math.inf, -math.inf, math.nan, -math.nan]
    values += [rng.uniform(-1e7, 1e7) for _ in range(200)] + [10 ** rng.uniform(-12, 12) for _ in range(200)]
    for d in values:
        e = error.ErrorEvent()
        e.duration_ms = d
        log = e.to_structured_log()
        text = log.split(" duration_ms=")[1].split(" ")[0]
        assert text == ("nan" if math.isnan(d) else "%g" % d), d
        parsed = json.loads(e.to_json())["duration_ms"]
        if math.isfinite(d):
            assert parsed == float("%g" % d)
        else:
            assert parsed is None


# --- circuit breaker ----------------------------------------------------------------------

def test_breaker_trip_rules():
    b = manual_breaker()
    for op in ("a", "b"):
        for _ in range(4):
            b.record_failure(op, E.GPU_OOM)
    assert b.get_state() == S.CLOSED, "streaks of different operations do not add up"
    b.record_success("a")
    for _ in range(4):
        b.record_failure("a", E.GPU_OOM)
    assert not b.is_tripped(), "a success restarts the streak"
    b.record_failure("a", E.IO_TIMEOUT)
    assert b.is_tripped() and b.get_state() == S.OPEN
    assert not b.should_allow_operation("a") and not b.should_allow_operation("never seen")
    b.record_success("a")
    assert b.is_tripped(), "nothing closes it but reset, force_close or reset_stats"

    zero = manual_breaker(0)
    zero.record_success("x")
    assert zero.get_state() == S.CLOSED
    zero.record_failure("y", E.NUM_NAN)
    assert zero.is_tripped()


def test_breaker_reset_and_stats():
    b = manual_breaker()
    for _ in range(5):
        b.record_failure("a", E.GPU_OOM)
    b.record_success("b")
    b.record_failure("c", E.GPU_OOM)
    b.record_success("c")
    s = b.get_stats()
    assert (s.total_operations, s.successful_operations, s.failed_operations, s.consecutive_failures) == (8, 2, 6, 5)
    assert s.current_state == S.OPEN
    assert sorted(s.failing_operations) == ["a", "c"], "c failed once and has succeeded since"
    assert not hasattr(s, "snapshot_time") and not hasattr(s, "last_failure_time")

    b.force_open()
    b.reset()
    s = b.get_stats()
    assert (s.current_state, s.consecutive_failures, s.total_operations) == (S.CLOSED, 0, 8)
    b.force_open()
    b.force_close()
    assert b.get_state() == S.CLOSED
    b.force_open()
    b.reset_stats()
    s = b.get_stats()
    assert (s.current_state, s.total_operations, s.failed_operations, s.failing_operations) == (S.CLOSED, 0, 0, [])


def test_breaker_half_open_admits_a_sample():
    cfg = error.CircuitBreakerConfig()
    cfg.cooldown_ms = 0  # half-open at the recovery thread's next tick
    b = error.CircuitBreaker(cfg)
    for op, failures, successes in [("twenty", 19, 1), ("ten", 9, 1), ("tripper", 5, 0), ("forty-nine", 49, 0)]:
        for _ in range(failures):
            b.record_failure(op, E.GPU_OOM)
        for _ in range(successes):
            b.record_success(op)
    b.force_open()
    assert wait_for_state(b, S.HALF_OPEN)
    assert not b.is_tripped()
    assert b.should_allow_operation("no record")
    assert b.should_allow_operation("twenty")       # 1 + 0 < ceil(20 * 0.1) = 2
    assert not b.should_allow_operation("ten")      # 1 + 0 < 1 fails
    assert not b.should_allow_operation("tripper")  # 0 + 5 < 1 fails
    assert not b.should_allow_operation("forty-nine")  # 0 + 49 < 5 fails


def test_breaker_recovery_needs_a_failure_old_enough():
    cfg = error.CircuitBreakerConfig()
    cfg.cooldown_ms = 250
    b = error.CircuitBreaker(cfg)
    for _ in range(4):
        b.record_failure("op", E.GPU_OOM)
    failed_at = time.monotonic()  # no later than the last failure's time
    b.record_failure("op", E.GPU_OOM)
    assert wait_for_state(b, S.HALF_OPEN, 5.0)
    assert time.monotonic() - failed_at >= 0.25

    cfg.cooldown_ms = 0
    forced = error.CircuitBreaker(cfg)
    forced.record_success("op")
    forced.force_open()
    no_thread = manual_breaker(cooldown_ms=0)
    for _ in range(5):
        no_thread.record_failure("op", E.GPU_OOM)
    time.sleep(0.35)
    assert forced.get_state() == S.OPEN, "no failure time to measure"
    assert no_thread.get_state() == S.OPEN, "no recovery thread"


@pytest.mark.parametrize("cooldown", [5000, 10**9, 2**64 - 1])
def test_deleting_a_breaker_returns_promptly(cooldown):
    # A recovery thread that slept through its interval would hold the
    # destructor (and the interpreter lock) for at least 500 ms here.
    cfg = error.CircuitBreakerConfig()
    cfg.cooldown_ms = cooldown
    b = error.CircuitBreaker(cfg)
    time.sleep(0.02)
    start = time.monotonic()
    del b
    assert time.monotonic() - start < 0.25


# --- retry backoff ------------------------------------------------------------------------

def reference_backoff(schedule, exponential, attempt):
    """The schedule without jitter or per-operation stretch."""
    if attempt == 0 or not schedule:
        return 0
    base = schedule[min(attempt - 1, len(schedule) - 1)]
    if exponential:
        try:
            x = float(base) * 2.0 ** (attempt - 1)
        except OverflowError:
            x = math.inf
        if math.isnan(x) or (base == 0):
            return 0
        return 2**64 - 1 if x >= 2.0**64 else int(x)
    return base


def retry_manager(schedule=None, exponential=True, jitter=False):
    cfg = error.RetryConfig()
    if schedule is not None:
        cfg.backoff_ms = schedule
    cfg.enable_exponential_backoff = exponential
    cfg.enable_jitter = jitter
    return error.RetryBackoffManager(cfg)


@pytest.mark.parametrize("schedule, exponential, attempts, expected", [
    ([50, 200], True, [1, 2, 3, 4], [50, 400, 800, 1600]),
    ([50, 200], False, [2, 3, 10], [200, 200, 200]),
    ([100], True, [11], [102400]),
    ([1], True, [64, 65, 1000, 2**64 - 1], [2**63, 2**64 - 1, 2**64 - 1, 2**64 - 1]),
    ([0], True, [3000], [0]),
    ([], True, [1, 2, 100], [0, 0, 0]),
    ([2**64 - 1], False, [1], [2**64 - 1]),
])
def test_backoff_table(schedule, exponential, attempts, expected):
    m = retry_manager(schedule, exponential)
    got = [m.calculate_backoff(a, "op") for a in attempts]
    assert got == expected
    assert got == [reference_backoff(schedule, exponential, a) for a in attempts]
    assert m.calculate_backoff(0, "op") == 0


def test_backoff_against_reference_on_random_schedules():
    rng = random.Random(5)
    for _ in range(200):
        schedule = [rng.randrange(0, 10**6) for _ in range(rng.randrange(0, 5))]
        exponential = rng.random() < 0.5
        m = retry_manager(schedule, exponential)
        for attempt in [0, 1, 2, 3, rng.randrange(1, 80)]:
            assert m.calculate_backoff(attempt, "x") == reference_backoff(schedule, exponential, attempt)


def test_jitter_only_lengthens_by_at_most_the_factor():
    m = retry_manager(jitter=True)
    waits = [m.calculate_backoff(3, "op") for _ in range(400)]
    assert all(800 <= w <= 880 for w in waits)
    assert len(set(waits)) > 1
    with pytest.raises(TypeError):
        m.calculate_backoff(-1, "op")


def test_transient_and_permanent_codes():
    m = error.RetryBackoffManager(error.RetryConfig())
    transient = {E.GPU_OOM, E.GPU_TIMEOUT, E.IO_TIMEOUT, E.CPU_OVERLOAD}
    for name, value in ERROR_CODES:
        code = E(value)
        assert m.is_transient_error(code) == (code in transient), name
        assert m.is_permanent_error(code) == (code not in transient and code != E.SUCCESS), name
    assert m.is_permanent_error(E(1540))
    with pytest.raises(TypeError):
        m.is_transient_error(512)
    s = m.get_stats()
    assert (s.total_retries, s.average_backoff_ms, s.operation_retry_counts) == (0, 0.0, {})


# --- observability ------------------------------------------------------------------------

def observability(**fields):
    cfg = error.ObservabilityConfig()
    for name, value in fields.items():
        setattr(cfg, name, value)
    return error.ErrorObservability(cfg)


def prometheus_values(text):
    """{family name: value} through an independent exposition-format parser."""
    values = {}
    for family in text_string_to_metric_families(text):
        assert family.type == "counter"
        (sample,) = family.samples
        values[family.name] = sample.value
    return values


def test_fresh_observability_reports():
    o = observability()
    empty = {"total_error_events": 0, "error_code_counts": {}, "operation_error_counts": {}}
    assert json.loads(o.export_error_report()) == empty
    assert o.export_metrics() == ("# HELP trelk_tda_total_error_events Total error events\n"
                                  "# TYPE trelk_tda_total_error_events counter\n"
                                  "trelk_tda_total_error_events 0\n")
    for fmt in ["Prometheus", "json", "", "prometheus\n"]:
        assert o.export_metrics(fmt) == o.export_error_report()


def test_report_counts_awkward_operation_names():
    o = observability()
    contract = error.CallContract()
    expected_ops = {}
    for i, name in enumerate(AWKWARD):
        for _ in range(i + 1):
            o.log_error_event_simple(name, E.GPU_OOM if i % 2 else E(1540), contract)
        expected_ops[name] = i + 1
    total = sum(expected_ops.values())
    report = o.export_error_report("5m")
    assert report == o.export_error_report() == o.export_metrics("json")
    parsed = json.loads(report)
    assert list(parsed) == ["total_error_events", "error_code_counts", "operation_error_counts"]
    assert parsed["total_error_events"] == total
    gpu = sum(n for i, n in enumerate(expected_ops.values()) if i % 2)
    assert parsed["error_code_counts"] == {"512": gpu, "1540": total - gpu}
    assert parsed["operation_error_counts"] == expected_ops

    stats = o.get_stats()
    assert stats.total_error_events == total
    assert stats.error_code_counts == {E.GPU_OOM: gpu, E(1540): total - gpu}
    assert stats.operation_error_counts == expected_ops
    assert stats.duration_histograms == {n: [0.0] * c for n, c in expected_ops.items()}
    assert stats.performance_correlations == {}


@pytest.mark.parametrize("prefix, rendered", [
    ("trelk.tda", "trelk_tda"), ("my-app.v2", "my_app_v2"), ("", ""), ("9lives", "_lives"),
    ("ns:sub", "ns:sub"), ("caf\u00e9", "caf__"),
])
def test_prometheus_text_parses(prefix, rendered):
    o = observability(metric_prefix=prefix)
    event = error.ErrorEvent()
    event.operation_name = "op"
    for code, times in [(E.GPU_OOM, 3), (E.IO_TIMEOUT, 1), (E(1540), 2)]:
        event.error_code = code
        for _ in range(times):
            o.log_error_event(event)
    text = o.export_metrics()
    assert text.endswith("\n")
    assert prometheus_values(text) == {
        f"{rendered}_total_error_events": 6,
        f"{rendered}_error_code_512": 3,
        f"{rendered}_error_code_256": 1,
        f"{rendered}_error_code_1540": 2,
    }
    assert o.export_metrics("prometheus") == text
    assert json.loads(o.export_metrics("json"))["total_error_events"] == 6


def test_histograms_correlations_and_reset():
    o = observability()
    e = error.ErrorEvent()
    e.operation_name = "op"
    e.duration_ms = 2.5
    o.log_error_event(e)
    o.update_error_histogram("op", E.GPU_OOM, 4.0)
    o.correlate_performance_with_errors("op", 0.75, E.GPU_OOM)
    o.increment_metric("calls")
    o.increment_metric("calls", {"op": "x"})
    s = o.get_stats()
    assert s.total_error_events == 1 and s.operation_error_counts == {"op": 1}
    assert s.duration_histograms == {"op": [2.5, 4.0, 0.75]}

    off = observability(enable_performance_correlation=False)
    off.correlate_performance_with_errors("op", 1.0, E.GPU_OOM)
    assert off.get_stats().duration_histograms == {}

    with pytest.raises(TypeError):
        o.increment_metric("calls", {"op": 1})
    o.reset_stats()
    assert json.loads(o.export_error_report()) == {"total_error_events": 0, "error_code_counts": {},
                                                   "operation_error_counts": {}}
    assert o.get_stats().duration_histograms == {}


def test_concurrent_logging_gives_consistent_totals():
    o = observability()
    threads, rounds = 8, 500
    codes = [E.GPU_OOM, E.IO_TIMEOUT, E.NUM_NAN]
    barrier = threading.Barrier(threads)

    def work(t):
        contract = error.CallContract()
        barrier.wait()
        for i in range(rounds):
            o.log_error_event_simple(f"op{(t + i) % 4}", codes[i % 3], contract, "m")
            if i % 50 == 0:
                prometheus_values(o.export_metrics())

    workers = [threading.Thread(target=work, args=(t,)) for t in range(threads)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    total = threads * rounds
    stats = o.get_stats()
    assert stats.total_error_events == total
    assert sum(stats.error_code_counts.values()) == total
    assert sum(stats.operation_error_counts.values()) == total
    assert sum(len(v) for v in stats.duration_histograms.values()) == total
    values = prometheus_values(o.export_metrics())
    assert values["trelk_tda_total_error_events"] == total
    assert values["trelk_tda_error_code_768"] == stats.error_code_counts[E.NUM_NAN]


# --- error-handling manager ---------------------------------------------------------------

def test_manager_before_and_after_the_first_configuration():
    out = run_python("""
from trelk_extras import error
m = error.ErrorHandlingManager.instance()
print(m.get_circuit_breaker(), m.get_retry_manager(), m.get_observability(), m.is_healthy(), m.get_health_issues())
m.log_error("op", error.GPU_OOM, error.CallContract())
m.reset_stats()
s = m.get_stats()
print(s.observability_stats.total_error_events, s.circuit_breaker_stats.current_state, s.retry_stats.total_retries)
m.set_retry_config(error.RetryConfig())
b = m.get_circuit_breaker()
print(type(b).__name__, type(m.get_retry_manager()).__name__, type(m.get_observability()).__name__)
for _ in range(4):
    b.record_failure("op", error.GPU_OOM)
print(b.is_tripped())
b.record_failure("op", error.GPU_OOM)
print(b.is_tripped(), m.is_healthy(), m.get_health_issues())
""")
    assert out.splitlines() == [
        "None None None True []",
        "0 CircuitBreakerState.CLOSED 0",
        "CircuitBreaker RetryBackoffManager ErrorObservability",
        "False",  # the breaker runs with the default configuration: five failures trip it
        "True False ['Circuit breaker is tripped']",
    ]


def test_manager_is_a_singleton_without_constructor():
    with pytest.raises(TypeError, match=r"^trelk_extras\.error\.ErrorHandlingManager: No constructor defined!$"):
        error.ErrorHandlingManager()
    a = error.ErrorHandlingManager.instance()
    assert a is error.ErrorHandlingManager.instance()
    a.set_observability_config(error.ObservabilityConfig())
    b = error.ErrorHandlingManager.instance()
    before = b.get_stats().observability_stats.total_error_events
    a.log_error("op", E.GPU_OOM, error.CallContract())
    after = b.get_stats().observability_stats
    assert after.total_error_events == before + 1
    assert after.duration_histograms["op"][-1] == 0.0


def test_manager_health_texts():
    m = error.ErrorHandlingManager.instance()
    m.set_circuit_breaker_config(error.CircuitBreakerConfig())
    m.set_retry_config(error.RetryConfig())
    assert m.is_healthy() and m.get_health_issues() == []
    m.get_circuit_breaker().force_open()
    assert not m.is_healthy()
    assert m.get_health_issues() == ["Circuit breaker is tripped"]
    m.reset_stats()
    assert m.is_healthy() and m.get_health_issues() == []
    assert m.get_circuit_breaker().get_state() == S.CLOSED


@pytest.mark.parametrize("setter, getter, config", [
    ("set_circuit_breaker_config", "get_circuit_breaker", error.CircuitBreakerConfig),
    ("set_retry_config", "get_retry_manager", error.RetryConfig),
    ("set_observability_config", "get_observability", error.ObservabilityConfig),
])
def test_reference_taken_before_replacement_stays_usable(setter, getter, config):
    m = error.ErrorHandlingManager.instance()
    m.set_observability_config(error.ObservabilityConfig())  # all three exist
    getattr(m, setter)(config())  # a fresh one of the kind under test
    old = getattr(m, getter)()
    assert getattr(m, getter)() is old, "the same object while unchanged"
    others = {g: getattr(m, g)() for g in ("get_circuit_breaker", "get_retry_manager", "get_observability")
              if g != getter}
    if getter == "get_circuit_breaker":
        old.force_open()
        old.record_failure("before", E.GPU_OOM)
    elif getter == "get_observability":
        old.log_error_event_simple("before", E.GPU_OOM, error.CallContract())

    getattr(m, setter)(config())
    gc.collect()
    new = getattr(m, getter)()
    assert new is not old
    for g, obj in others.items():
        assert getattr(m, g)() is obj, "the other components stay"

    # The old component still works and still carries its own state.
    if getter == "get_circuit_breaker":
        assert old.is_tripped() and old.get_stats().total_operations == 1
        old.record_success("after")
        assert old.get_stats().total_operations == 2
        assert new.get_state() == S.CLOSED and new.get_stats().total_operations == 0
    elif getter == "get_observability":
        old.log_error_event_simple("after", E.GPU_OOM, error.CallContract())
        assert old.get_stats().total_error_events == 2
        assert new.get_stats().total_error_events == 0
        assert json.loads(old.export_error_report())["operation_error_counts"]["after"] == 1
    else:
        assert 50 <= old.calculate_backoff(1, "x") <= 55
        assert old.get_stats().total_retries == 0
    del m
    gc.collect()
    assert old.get_stats() is not None


def test_handed_out_breaker_outlives_manager_replacement_and_deletion():
    m = error.ErrorHandlingManager.instance()
    cfg = error.CircuitBreakerConfig()
    cfg.cooldown_ms = 2**64 - 1
    m.set_circuit_breaker_config(cfg)
    breaker = m.get_circuit_breaker()
    start = time.monotonic()
    m.set_circuit_breaker_config(error.CircuitBreakerConfig())  # the manager drops its share
    del breaker  # last owner: stops the recovery thread
    assert time.monotonic() - start < 0.25


# --- text that is not UTF-8 ------------------------------------------------------------------

def event_texts(e):
    return [e.operation_name, e.error_message, e.recovery_reason, e.metadata, json.loads(e.to_json()),
            e.to_structured_log()]


def observability_texts(o):
    s = o.get_stats()
    return [json.loads(o.export_error_report()), o.export_metrics(), s.operation_error_counts,
            s.duration_histograms, s.performance_correlations]


def setter(field, wrap=lambda t: t):
    return lambda target, text: setattr(target, field, wrap(text))


def key(text):
    """The text as a dictionary key (a bytearray is not hashable)."""
    return bytes(text) if isinstance(text, bytearray) else text


# Every place where the error services take a name, message or label they keep:
# (where, a fresh target, how the text goes in, every text that comes out).
TEXT_INPUTS = [
    ("CallContract.operation_name", error.CallContract, setter("operation_name"), lambda c: [c.operation_name]),
    ("ErrorEvent.operation_name", error.ErrorEvent, setter("operation_name"), event_texts),
    ("ErrorEvent.error_message", error.ErrorEvent, setter("error_message"), event_texts),
    ("ErrorEvent.recovery_reason", error.ErrorEvent, setter("recovery_reason"), event_texts),
    ("ErrorEvent.metadata key", error.ErrorEvent, setter("metadata", lambda t: {key(t): "v"}), event_texts),
    ("ErrorEvent.metadata value", error.ErrorEvent, setter("metadata", lambda t: {"k": t}), event_texts),
    ("ObservabilityConfig.log_format", error.ObservabilityConfig, setter("log_format"),
     lambda c: [c.log_format, c.metric_prefix]),
    ("ObservabilityConfig.metric_prefix", error.ObservabilityConfig, setter("metric_prefix"),
     lambda c: [c.log_format, c.metric_prefix]),
    ("CircuitBreakerStats.failing_operations", error.CircuitBreakerStats,
     setter("failing_operations", lambda t: ["op", t]), lambda s: [s.failing_operations]),
    ("RetryStats.operation_retry_counts", error.RetryStats, setter("operation_retry_counts", lambda t: {key(t): 1}),
     lambda s: [s.operation_retry_counts]),
    ("ObservabilityStats.operation_error_counts", error.ObservabilityStats,
     setter("operation_error_counts", lambda t: {key(t): 1}), lambda s: [s.operation_error_counts]),
    ("ObservabilityStats.duration_histograms", error.ObservabilityStats,
     setter("duration_histograms", lambda t: {key(t): [1.0]}), lambda s: [s.duration_histograms]),
    ("ObservabilityStats.performance_correlations", error.ObservabilityStats,
     setter("performance_correlations", lambda t: {key(t): 0.5}), lambda s: [s.performance_correlations]),
    ("CircuitBreaker.should_allow_operation", manual_breaker, lambda b, t: b.should_allow_operation(t),
     lambda b: [b.get_stats().failing_operations]),
    ("CircuitBreaker.record_success", manual_breaker, lambda b, t: b.record_success(t),
     lambda b: [b.get_stats().failing_operations]),
    ("CircuitBreaker.record_failure", manual_breaker, lambda b, t: b.record_failure(t, E.GPU_OOM),
     lambda b: [b.get_stats().failing_operations]),
    ("RetryBackoffManager.calculate_backoff", retry_manager, lambda r, t: r.calculate_backoff(1, t),
     lambda r: [r.get_stats().operation_retry_counts]),
    ("ErrorObservability.log_error_event_simple name", observability,
     lambda o, t: o.log_error_event_simple(t, E.GPU_OOM, error.CallContract()), observability_texts),
    ("ErrorObservability.log_error_event_simple message", observability,
     lambda o, t: o.log_error_event_simple("op", E.GPU_OOM, error.CallContract(), t), observability_texts),
    ("ErrorObservability.update_error_histogram", observability,
     lambda o, t: o.update_error_histogram(t, E.GPU_OOM, 1.0), observability_texts),
    ("ErrorObservability.correlate_performance_with_errors", observability,
     lambda o, t: o.correlate_performance_with_errors(t, 0.5, E.GPU_OOM), observability_texts),
]

# An invalid start byte, a truncated sequence, an encoded surrogate.
NOT_UTF8 = [b"\xff\xfe op", bytearray(b"caf\xc3"), b"\xed\xa0\x80"]


@pytest.mark.parametrize("where,make,put,texts", TEXT_INPUTS, ids=[t[0] for t in TEXT_INPUTS])
def test_text_that_is_not_utf8_is_refused(where, make, put, texts):
    target = make()
    put(target, "first")
    before = texts(target)
    for bad in NOT_UTF8:
        with pytest.raises(TypeError, match="^text must be str or UTF-8 encoded bytes$"):
            put(target, bad)
    # Nothing was kept: every output still reads, unchanged.
    assert texts(target) == before
    # UTF-8 bytes are text, and read back as such.
    put(target, "caf\u00e9 \u2603".encode())
    texts(target)


def test_manager_refuses_text_that_is_not_utf8():
    out = run_python("""
from trelk_extras import error
m = error.ErrorHandlingManager.instance()
m.set_observability_config(error.ObservabilityConfig())
for args in [(b"\\xff", error.GPU_OOM, error.CallContract()), ("op", error.GPU_OOM, error.CallContract(), b"\\xc3")]:
    try:
        m.log_error(*args)
    except TypeError as e:
        print(e)
m.log_error("caf\\u00e9".encode(), error.GPU_OOM, error.CallContract())
print(m.get_stats().observability_stats.operation_error_counts, m.get_observability().export_error_report())
""")
    assert out.splitlines() == ["text must be str or UTF-8 encoded bytes"] * 2 + [
        "{'caf\u00e9': 1} "
        '{"total_error_events":1,"error_code_counts":{"512":1},"operation_error_counts":{"caf\u00e9":1}}']


def test_defaults_and_argument_names_in_signatures():
    o = error.ErrorObservability
    m = error.ErrorHandlingManager
    lines = [
        (o.log_error_event_simple, "(self: trelk_extras.error.ErrorObservability, operation_name: str, "
                                   "error_code: trelk_extras.error.ErrorCode, contract: trelk_extras.error.CallContract, "
                                   "error_message: str = '')"),
        (o.export_error_report, "time_range: str = '1h'"),
        (o.export_metrics, "format: str = 'prometheus'"),
        (o.increment_metric, "labels: collections.abc.Mapping[str, str] = {}"),
        (m.log_error, "error_message: str = ''"),
        (error.RetryBackoffManager.calculate_backoff, "retry_attempt: typing.SupportsInt"),
    ]
    for func, fragment in lines:
        assert fragment in func.__doc__.splitlines()[0], func.__doc__
    assert m.instance.__doc__.splitlines()[2] == "Get the global ErrorHandlingManager singleton"
    assert error.ErrorEvent.to_json.__doc__.splitlines()[2] == "Serialize to JSON"
    assert "trelk::" not in "".join(str(getattr(error, n).__doc__) for n in dir(error))


def test_native_interface_is_exported(exported_symbols):
    # Functions returning strings carry the ABI tag in their demangled names.
    names = {n.replace("[abi:cxx11]", "") for n in exported_symbols(trelk_extras)}
    for symbol in ["trelk::error::CircuitBreaker::shouldAllowOperation",
                   "trelk::error::RetryBackoffManager::calculateBackoff",
                   "trelk::error::ErrorObservability::exportMetrics",
                   "trelk::error::ErrorEvent::toJson",
                   "trelk::error::ErrorHandlingManager::instance"]:
        assert symbol in names, symbol
