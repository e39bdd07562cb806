"""Submodule anomaly: the Betti change, lifetime drift, market anomaly and regime
change detectors, the online p-value calculator and the detection manager,
against scipy and formulas written here."""
import gc
import math
import os
import subprocess
import sys

import numpy as np
import pytest
from scipy import special, stats
from scipy.spatial import distance

import trelk_extras
from trelk_extras import anomaly


def betti_detector(min_window=100, max_window=1000, threshold=0.1):
    cfg = anomaly.ChangeConfig()
    cfg.min_window_size, cfg.max_window_size, cfg.min_change_threshold = min_window, max_window, threshold
    return anomaly.BettiChangeDetector(cfg)


def drift_detector(reference=500, detection=100, threshold=0.1, adaptive=True):
    cfg = anomaly.DriftConfig()
    cfg.reference_window_size, cfg.detection_window_size = reference, detection
    cfg.drift_threshold, cfg.enable_adaptive_threshold = threshold, adaptive
    return anomaly.LifetimeDriftDetector(cfg)


def calculator(level=0.05, fdr=True):
    cfg = anomaly.PValueConfig()
    cfg.significance_level, cfg.enable_fdr_control = level, fdr
    return anomaly.OnlinePValueCalculator(cfg)


def f32(values):
    return np.asarray(values, dtype=np.float32)


# --- Betti change detector ----------------------------------------------------

def test_kolmogorov_smirnov_statistic_and_p_value_match_scipy():
    """With every component of the second sample <= 0 the chi-squared part is 0,
    so the distance is the two-sample statistic (samples with ties)."""
    rng = np.random.default_rng(7)
    det = betti_detector()
    for _ in range(60):
        a = rng.integers(-6, 6, rng.integers(1, 50)).astype(float)
        b = -rng.integers(0, 8, rng.integers(1, 50)).astype(float)
        d = stats.ks_2samp(a, b).statistic
        assert det.compute_statistical_distance(a.tolist(), b.tolist()) == pytest.approx(d, abs=1e-12)
        lam = d * math.sqrt(len(a) * len(b) / (len(a) + len(b)))
        assert det.compute_p_value(a.tolist(), b.tolist()) == pytest.approx(2 * math.exp(-2 * lam * lam), rel=1e-12)
    # Far in the tail the value is the first term of the Kolmogorov series.
    a, b = [0.0] * 40, [-1.0] * 40
    lam = 1.0 * math.sqrt(20)
    assert det.compute_p_value(a, b) == pytest.approx(special.kolmogorov(lam), rel=1e-5)


def test_p_value_is_not_capped_and_is_one_for_an_empty_side():
    det = betti_detector()
    assert det.compute_p_value([1.0, 2.0], [1.0, 2.0]) == 2.0
    assert det.compute_p_value([], [1.0]) == 1.0


def test_chi_squared_statistic_matches_scipy_when_it_dominates():
    rng = np.random.default_rng(11)
    det = betti_detector()
    checked = 0
    for _ in range(20):
        b = rng.uniform(1, 5, 8)
        a = rng.permutation(b) * rng.uniform(0.5, 1.5, 8)
        a *= b.sum() / a.sum()
        chi = stats.chisquare(a, b).statistic
        if chi <= 1:
            continue
        assert det.compute_statistical_distance(a.tolist(), b.tolist()) == pytest.approx(chi, rel=1e-12)
        checked += 1
    assert checked >= 5


@pytest.mark.parametrize("series", [[1, 2, 3], [5, 3, 4, 1, 0], [0.1, -2, 0.3, 0.2, 0.5, 0.4], list(range(30))[::-1]])
def test_trend_matches_linear_regression(series):
    fit = stats.linregress(np.arange(len(series)), series)
    trend = betti_detector().analyze_trend([float(v) for v in series])
    assert trend.trend_slope == pytest.approx(fit.slope, rel=1e-12)
    assert trend.trend_strength == pytest.approx(abs(fit.rvalue), rel=1e-12)
    assert trend.is_trending == (abs(fit.rvalue) > 0.5)
    expected = ("increasing" if fit.slope > 0 else "decreasing") if trend.is_trending else "stable"
    assert trend.trend_direction == expected


@pytest.mark.parametrize("series", [[3.0, 3.0, 3.0], [4.0], []])
def test_constant_or_short_series_are_stable(series):
    trend = betti_detector().analyze_trend(series)
    assert (trend.is_trending, trend.trend_slope, trend.trend_strength, trend.trend_direction) == (
        False, 0.0, 0.0, "stable")


def window_mean(sequences, length):
    """Components summed up to `length`, divided by the window size."""
    total = np.zeros(length)
    for s in sequences:
        k = min(length, len(s))
        total[:k] += s[:k]
    return (total / len(sequences)).tolist()


def test_detect_changes_scans_every_position_with_means_of_both_windows():
    n = 2
    rng = np.random.default_rng(3)
    sequences = [rng.integers(0, 5, rng.integers(1, 4)).astype(float).tolist() for _ in range(10)]
    changes = betti_detector(min_window=n, threshold=0.0).detect_changes(sequences, [100, 101, 102])
    assert [c.timestamp_ns for c in changes] == [102, 3, 4, 5, 6, 7, 8]
    for i, change in zip(range(n, 9), changes):
        before, after = sequences[i - n:i], sequences[i:i + n]
        assert change.betti_before == pytest.approx(window_mean(before, len(before[0])))
        assert change.betti_after == pytest.approx(window_mean(after, len(after[0])))
        assert change.change_type == "statistical"
        assert change.window_index == 0


@pytest.mark.parametrize("count, timestamps, expected", [
    (3, [0, 1, 2], 0),      # 2n - 1 sequences
    (4, [0], 0),            # a single timestamp
    (4, [0, 1, 2, 3], 1),   # exactly 2n: position n only
])
def test_detect_changes_needs_two_windows_and_two_timestamps(count, timestamps, expected):
    sequences = [[0.0]] * (count // 2) + [[5.0]] * (count - count // 2)
    changes = betti_detector(min_window=2, threshold=0.0).detect_changes(sequences, timestamps)
    assert len(changes) == expected


def test_threshold_is_inclusive_and_identical_windows_are_no_change():
    det = betti_detector(min_window=1, threshold=0.5)
    # Samples [0] and [1]: statistic 1; [0, 0] and [0, 1]: statistic 0.5.
    assert len(det.detect_changes([[0.0, 0.0], [0.0, 1.0]], [0, 1])) == 1
    assert det.detect_changes([[1.0, 2.0], [1.0, 2.0]], [0, 1]) == []
    same = det.detect_single_change([1.0, 2.0], [1.0, 2.0], 9)
    assert (same.change_magnitude, same.p_value, same.timestamp_ns) == (0.0, 2.0, 9)


def test_update_and_detect_with_defaults_waits_for_two_windows_of_100():
    det = betti_detector()
    for i in range(199):
        detected, change = det.update_and_detect([1.0, 2.0], i)
        assert detected is False
        assert change.change_type == "" and change.betti_before == []
    detected, change = det.update_and_detect([1.0, 2.0], 199)
    assert detected is False
    assert (change.timestamp_ns, change.change_type, change.betti_after) == (199, "statistical", [1.0, 2.0])


def test_incremental_means_take_the_first_non_empty_vector_length():
    det = betti_detector(min_window=2, threshold=0.0)
    for betti in ([], [2.0, 4.0, 6.0], [], [4.0]):
        detected, change = det.update_and_detect(betti, 0)
    assert detected
    assert change.betti_before == [1.0, 2.0, 3.0]
    assert change.betti_after == [2.0]


def test_detector_keeps_its_own_copy_of_the_configuration():
    cfg = anomaly.ChangeConfig()
    cfg.min_window_size = 1
    det = anomaly.BettiChangeDetector(config=cfg)
    cfg.min_window_size = 50
    assert len(det.detect_changes([[0.0], [1.0]], [0, 1])) == 1
    with pytest.raises(TypeError):
        anomaly.BettiChangeDetector()
    with pytest.raises(TypeError):
        anomaly.BettiChangeDetector(None)


# --- lifetime drift detector ----------------------------------------------------

def test_sorted_sample_distance_matches_scipy_wasserstein_for_equal_sizes():
    rng = np.random.default_rng(5)
    det = drift_detector()
    for n in (1, 7, 100):
        a, b = f32(rng.exponential(1.0, n)), f32(rng.normal(2.0, 1.0, n))
        expected = stats.wasserstein_distance(a.astype(float), b.astype(float))
        assert det.compute_sliced_wasserstein_distance(a.tolist(), b.tolist()) == pytest.approx(expected, rel=1e-9)
    # The surplus largest values of the longer sample are ignored.
    assert det.compute_sliced_wasserstein_distance([1.0, 2.0, 100.0], [2.0, 3.0], 100) == 1.0
    with pytest.raises(TypeError):
        det.compute_sliced_wasserstein_distance([1.0], [2.0], -1)


def reference_kl(a, b):
    def shares(x):
        counts, _ = np.histogram(x, 50, range=(x.min(), x.max()))
        return counts / counts.sum() + 1e-10
    return special.rel_entr(shares(a), shares(b)).sum()


def test_kl_divergence_matches_scipy_on_histograms_over_each_own_range():
    rng = np.random.default_rng(9)
    det = drift_detector()
    for _ in range(5):
        # Values on bin centres (1000 bins of the 50) keep them off bin edges.
        a = f32((rng.integers(0, 1000, 400) + 0.5) / 1000 * 3.0 + 1.0)
        b = f32((rng.integers(0, 1000, 300) ** 2 / 1000 + 0.5) / 1000 * 2.0)
        a[:2], b[:2] = [1.0, 4.0], [0.0, 2.0]
        expected = reference_kl(a.astype(float), b.astype(float))
        assert det.compute_kl_divergence(a.tolist(), b.tolist()) == pytest.approx(expected, abs=1e-12)
    # Histograms span their own range: a shifted, scaled copy diverges by 0.
    assert det.compute_kl_divergence([1.0, 2.0, 4.0], [12.0, 14.0, 18.0]) == 0.0
    assert det.compute_kl_divergence([], [1.0]) == 0.0


def test_emd_sums_the_gaps_of_the_distribution_functions():
    """For samples without repeated values every merge step passes one value of
    the union: the sum of |Fa - Fb| over the sorted union."""
    rng = np.random.default_rng(13)
    det = drift_detector()
    for _ in range(10):
        union = rng.permutation(np.arange(60, dtype=np.float32))
        a, b = np.sort(union[:rng.integers(1, 30)]), np.sort(union[30:30 + rng.integers(1, 30)])
        points = np.sort(np.concatenate([a, b]))
        gaps = np.abs(np.searchsorted(a, points, "right") / len(a) - np.searchsorted(b, points, "right") / len(b))
        assert det.compute_emd_distance(a.tolist(), b.tolist()) == pytest.approx(gaps.sum(), rel=1e-12)
    assert det.compute_emd_distance([1.0, 2.0], [1.0, 2.0]) == 0.0
    assert det.compute_emd_distance([], [1.0, 2.0, 3.0]) == 2.0
    assert det.compute_emd_distance([], []) == 0.0


def test_detect_drift_scans_positions_after_the_reference_and_adapts_the_threshold():
    det = drift_detector(reference=2, detection=2, threshold=0.1)
    batches = [[0.0, 1.0], [2.0, 3.0], [0.5, 1.5], [2.5, 3.5], [10.0], [11.0]]
    points = det.detect_drift(batches, [7, 8, 9])
    # Positions 2, 3 and 4; every window drifts from the pool [0, 1, 2, 3].
    assert [p.timestamp_ns for p in points] == [9, 3, 4]
    assert points[0].reference_lifetimes == [0.0, 1.0, 2.0, 3.0]
    assert points[1].current_lifetimes == [2.5, 3.5, 10.0]
    for p in points:
        assert p.distance_value == p.drift_score
        assert p.p_value == pytest.approx(2 * math.exp(-det.compute_kl_divergence(p.reference_lifetimes,
                                                                                  p.current_lifetimes)))
    assert drift_detector(reference=7, detection=0).detect_drift(batches, []) == []
    assert drift_detector(reference=5, detection=2).detect_drift(batches, []) == []


def test_update_and_detect_compares_the_oldest_batches_with_the_latest():
    det = drift_detector(reference=2, detection=1, threshold=0.5)
    detected, point = det.update_and_detect([0.0], 1)
    assert (detected, point.timestamp_ns, point.reference_lifetimes) == (False, 0, [])
    det.update_and_detect([1.0], 2)
    detected, point = det.update_and_detect([5.0, 6.0], 3)
    assert detected and point.reference_lifetimes == [0.0, 1.0] and point.current_lifetimes == [5.0, 6.0]
    # The stored reference stays; a replaced one is used; a reset one is
    # rebuilt from the first batches ever added.
    assert det.update_and_detect([0.0, 1.0], 4)[1].reference_lifetimes == [0.0, 1.0]
    det.update_reference_distribution([0.0, 1.0, 5.0])
    assert det.update_and_detect([0.5], 5)[1].reference_lifetimes == [0.0, 1.0, 5.0]
    det.reset_reference()
    assert det.update_and_detect([0.5], 6)[1].reference_lifetimes == [0.0, 1.0]


def test_lifetimes_narrow_to_single_precision():
    point = drift_detector(reference=1, detection=1).detect_single_drift([0.1], [0.1], 0)
    assert point.reference_lifetimes == [float(np.float32(0.1))]
    assert (point.drift_score, point.p_value, point.is_drift_detected) == (0.0, 2.0, False)


# --- online p-value calculator ----------------------------------------------------

@pytest.mark.parametrize("statistic, null", [
    (2.0, [1, -3, 2, 0.5]), (9.0, [1, -3, 2]), (0.0, [0.0, -0.0]), (-1.5, [float("nan"), 1.5, -2, 0.1]),
    (1.0, list(np.random.default_rng(1).normal(size=200))),
])
def test_empirical_p_value_counts_at_least_as_extreme_values(statistic, null):
    expected = np.mean(np.abs(np.asarray(null, dtype=float)) >= abs(statistic))
    calc = calculator()
    assert calc.compute_p_value(statistic, null) == expected
    assert calc.compute_empirical_p_value(statistic, null) == expected


def test_empirical_p_value_of_an_empty_distribution_is_one():
    assert calculator().compute_p_value(1.0, []) == 1.0


def running_max_adjustment(p):
    """The step-down form: min(p m / r, 1) by ascending p-value (stable), then
    the running maximum from the smallest upward."""
    p = np.asarray(p, dtype=float)
    order = np.argsort(p, kind="stable")
    m = len(p)
    adjusted = np.empty(m)
    adjusted[order] = np.maximum.accumulate(np.minimum(p[order] * m / np.arange(1, m + 1), 1))
    return adjusted.tolist()


def test_corrections():
    calc = calculator()
    rng = np.random.default_rng(17)
    for m in (1, 5, 40):
        p = rng.random(m) ** 3
        assert calc.bonferroni_correction(p.tolist()) == np.minimum(p * m, 1).tolist()
        assert calc.benjamini_hochberg_fdr(p.tolist()) == pytest.approx(running_max_adjustment(p), rel=1e-15)
        # Never below the classical step-up adjustment.
        assert np.all(np.asarray(calc.benjamini_hochberg_fdr(p.tolist())) >= stats.false_discovery_control(p) - 1e-15)
    # Where p m / r grows with the rank both adjustments agree.
    p = rng.permutation(0.01 * np.arange(1, 21))
    assert calc.benjamini_hochberg_fdr(p.tolist()) == pytest.approx(stats.false_discovery_control(p), rel=1e-15)
    assert calc.benjamini_hochberg_fdr([0.01, 0.04, 0.03, 0.05]) == pytest.approx([0.04, 0.06, 0.06, 0.06])
    assert calc.benjamini_hochberg_fdr([0.02, 0.02]) == pytest.approx([0.04, 0.04])
    assert calc.bonferroni_correction([0.5, 0.6]) == [1.0, 1.0]
    assert calc.bonferroni_correction([]) == [] and calc.benjamini_hochberg_fdr([]) == []


def test_nan_p_values_stay_nan_and_sort_last():
    calc = calculator()
    adjusted = calc.benjamini_hochberg_fdr([0.02, float("nan"), 0.01])
    assert adjusted[0] == pytest.approx(0.03) and adjusted[2] == pytest.approx(0.03)
    assert math.isnan(adjusted[1])
    assert math.isnan(calc.bonferroni_correction([float("nan"), 0.1])[0])
    assert calc.multiple_testing_significance([float("nan"), 0.001]) == [False, True]


@pytest.mark.parametrize("fdr", [True, False])
def test_multiple_testing_significance(fdr):
    assert calculator(fdr=fdr).multiple_testing_significance([0.01, 0.04, 0.03, 0.05]) == [True, False, False, False]
    assert calculator().is_significant(0.05) is False
    assert calculator().is_significant(0.0499) is True


def test_effect_size_and_confidence_interval():
    calc = calculator()
    assert calc.compute_effect_size(1, 0, 1, 1) == 1.0
    assert calc.compute_effect_size(5, 1, 0, 0) == 0.0
    assert calc.compute_effect_size(3, 1, 1, 3) == pytest.approx(2 / math.sqrt(5))
    x = np.random.default_rng(2).normal(3, 2, 50)
    for level, z in ((0.95, 1.96), (0.90, 1.96), (0.975, 2.326), (0.99, 2.576)):
        assert calc.compute_confidence_interval(x.tolist(), confidence_level=level) == pytest.approx(
            z * np.std(x) / math.sqrt(len(x)), rel=1e-14)
    assert calc.compute_confidence_interval([1, 2, 3]) == pytest.approx(1.96 * math.sqrt(2 / 3 / 3))
    assert calc.compute_confidence_interval([]) == 0.0


def test_window_updates_accept_values_beyond_the_capacity():
    calc = calculator()
    for i in range(10005):
        calc.update_null_distribution(float(i))
        calc.update_sample_distribution(-float(i))
    assert calc.compute_p_value(1.0, [2.0]) == 1.0


# --- market anomaly detector ----------------------------------------------------

def market_detector(lookback=100, threshold=0.15, price=True, volume=True, topology=True):
    cfg = anomaly.MarketConfig()
    cfg.lookback_window, cfg.topology_anomaly_threshold = lookback, threshold
    cfg.enable_price_analysis, cfg.enable_volume_analysis, cfg.enable_topology_analysis = price, volume, topology
    return anomaly.MarketAnomalyDetector(cfg)


Z_TEXTS = {
    "price": ("No price anomaly", "Price anomaly detected", "Critical price spike"),
    "volume": ("No volume anomaly", "Volume anomaly detected", "Critical volume spike"),
}


@pytest.mark.parametrize("value, history", [
    (4.2, [1.0, 2.0, 3.0]),     # 2 < |z| <= 3
    (5.0, [1.0, 2.0, 3.0]),     # critical
    (-9.5, [1.0, 2.0, 3.0]),    # critical, negative z
    (2.0, [-1.0, 1.0]),         # |z| exactly 2: no event
    (3.0, [-1.0, 1.0]),         # |z| exactly 3: not critical
    (1.5, [1.0, 2.0, 3.0]),     # normal
    (50.0, [2.0, 2.0, 2.0]),    # constant history: z = 0
    (1.0, []),                  # empty history: z = 0
    (7.25, list(np.random.default_rng(4).normal(5, 1, 40))),
])
def test_z_score_tests_against_the_normal_tail(value, history):
    det = market_detector()
    for kind, event, x, h in (
        ("price", det.detect_price_anomaly(value, history), value, np.asarray(history, dtype=float)),
        ("volume", det.detect_volume_anomaly(value, history), float(np.float32(value)),
         np.asarray(history, dtype=np.float32).astype(float)),
    ):
        sd = h.std() if h.size else 0.0
        z = (x - h.mean()) / sd if sd > 0 else 0.0
        a = abs(z)
        score = max((a - 2) / 4, 0.0)
        assert event.anomaly_type == kind and event.timestamp_ns == 0
        assert event.p_value == pytest.approx(2 * stats.norm.sf(a), abs=1e-12)
        assert event.anomaly_score == pytest.approx(score, rel=1e-12, abs=1e-15)
        assert event.is_critical == (a > 3)
        none, detected, critical = Z_TEXTS[kind]
        if score > 0:
            assert event.description == f"{critical if a > 3 else detected} (z={z:.6f})"
            assert event.contributing_factors == pytest.approx([a], rel=1e-12)
        else:
            assert (event.description, event.contributing_factors) == (none, [])


def padded_mean(rows, n):
    """Rows cut or padded with zeros to length n, then averaged."""
    return np.mean([np.pad(np.asarray(r[:n], dtype=float), (0, n - len(r[:n]))) for r in rows], axis=0)


@pytest.mark.parametrize("threshold, kind", [(0.5, "critical"), (0.7, "event"), (1.0, "none")])
def test_topology_test_scores_the_distance_from_the_history_mean(threshold, kind):
    rows, current = [[1.0, 2.0, 3.0], [4.0], [0.0, 1.0, 2.0, 3.0, 4.0]], [2.5, 2.0, 1.0]
    d = np.linalg.norm(np.asarray(current) - padded_mean(rows, 3)) / math.sqrt(3 + 1e-10)
    assert 0.75 < d < 1.0  # so the three thresholds give the three kinds of result
    event = market_detector(threshold=threshold).detect_topology_anomaly(current, rows)
    assert event.anomaly_type == "topology"
    assert event.p_value == pytest.approx(math.exp(-d), rel=1e-12)
    assert event.anomaly_score == pytest.approx(max((d - threshold) / (threshold + 1e-10), 0.0), rel=1e-12)
    assert event.is_critical == (kind == "critical")
    expected = {"critical": "Critical topological anomaly", "event": "Topological anomaly detected",
                "none": "No topology anomaly"}[kind]
    assert event.description == expected
    assert event.contributing_factors == ([] if kind == "none" else pytest.approx([d], rel=1e-12))
    empty = market_detector().detect_topology_anomaly(current, [])
    assert (empty.anomaly_score, empty.p_value, empty.description) == (0.0, 1.0, "No topology anomaly")


@pytest.mark.parametrize("scores, score, critical", [
    ([0.5, 1.0], 1.25, True),
    ([-1.0], -0.5, False),   # the largest is floored at 0, the sum is not
    ([0.3, 0.8], 0.95, False),
])
def test_combined_event(scores, score, critical):
    event = market_detector().detect_combined_anomaly(scores, ["a"] * len(scores))
    assert event.anomaly_type == "combined"
    assert event.anomaly_score == pytest.approx(score)
    assert event.p_value == pytest.approx(math.exp(-score))
    assert event.is_critical is critical
    assert event.description == f"Combined anomaly (factors: {len(scores)})"
    assert event.contributing_factors == scores
    empty = market_detector().detect_combined_anomaly([], [])
    assert (empty.anomaly_score, empty.p_value, empty.description, empty.is_critical) == (
        0.0, 1.0, "No anomaly factors", False)


def test_single_observation_merges_the_kept_events_into_a_combined_one():
    det = market_detector(threshold=0.1)
    det.update_normal_behavior([1.0, 2.0, 3.0], [10.0, 20.0, 30.0], [[0.0, 0.0], [0.0, 0.0]])
    # A lone critical price spike comes back as "combined" and not critical.
    price = det.detect_price_anomaly(5.0, [1.0, 2.0, 3.0])
    event = det.detect_single_anomaly(42, 5.0, 20.0, [0.0, 0.0])
    assert (event.timestamp_ns, event.anomaly_type, event.description) == (42, "combined", "Combined anomaly (factors: 1)")
    assert event.anomaly_score == price.anomaly_score
    assert event.p_value == pytest.approx(math.exp(-price.anomaly_score))
    assert event.is_critical is False and price.is_critical is True
    # Price, volume and topology events: their own factors, in that order.
    volume = det.detect_volume_anomaly(60.0, [10.0, 20.0, 30.0])
    topology = det.detect_topology_anomaly([1.0, 1.0], [[0.0, 0.0], [0.0, 0.0]])
    event = det.detect_single_anomaly(7, 5.0, 60.0, [1.0, 1.0])
    assert event.contributing_factors == price.contributing_factors + volume.contributing_factors + \
        topology.contributing_factors
    scores = [price.anomaly_score, volume.anomaly_score, topology.anomaly_score]
    assert event.anomaly_score == pytest.approx((sum(scores) + max(scores)) / 2)
    assert event.is_critical is True
    # Tests switched off are skipped; nothing kept gives "none".
    off = market_detector(price=False, volume=False, topology=False)
    off.update_normal_behavior([1.0, 2.0, 3.0], [10.0, 20.0, 30.0], [[0.0]])
    none = off.detect_single_anomaly(3, 500.0, 900.0, [50.0])
    assert (none.timestamp_ns, none.anomaly_type, none.anomaly_score, none.p_value, none.description,
            none.contributing_factors, none.is_critical) == (3, "none", 0.0, 1.0, "No anomaly detected", [], False)


def test_series_judges_each_price_against_the_previous_window():
    rng = np.random.default_rng(21)
    n, lookback = 300, 50
    prices = rng.normal(100, 1, n)
    prices[[150, 220]] += [8, -9]
    timestamps = list(range(5000, 5000 + n))
    det = market_detector(lookback=lookback, volume=False, topology=False)
    events = det.detect_anomalies(timestamps, prices.tolist(), [1.0] * n, [[]] * n)
    expected = []
    for i in range(lookback, n):
        window = prices[i - lookback:i]
        a = abs(prices[i] - window.mean()) / window.std()
        if a > 2:
            expected.append((timestamps[i], (a - 2) / 4, a))
    assert len(events) == len(expected) >= 2
    for event, (t, score, a) in zip(events, expected):
        assert (event.timestamp_ns, event.anomaly_type) == (t, "combined")
        assert event.anomaly_score == pytest.approx(score, abs=1e-9)
        assert event.p_value == pytest.approx(math.exp(-score), abs=1e-9)
        assert event.contributing_factors == pytest.approx([a], rel=1e-9)
    # Afterwards the baseline holds the newest `lookback` prices.
    last = prices[-lookback:]
    probe = det.detect_single_anomaly(0, last.mean() + 2.5 * last.std(), 1.0, [])
    assert probe.contributing_factors == pytest.approx([2.5], rel=1e-9)


def test_short_series_becomes_the_baseline():
    det = market_detector(lookback=10)
    assert det.detect_anomalies([1, 2, 3], [1.0, 2.0, 3.0], [1.0] * 3, [[0.0]] * 3) == []
    event = det.detect_single_anomaly(4, 5.0, 1.0, [0.0])
    assert event.contributing_factors == pytest.approx([3 / math.sqrt(2 / 3)])


@pytest.mark.parametrize("prices, volumes, features", [
    ([1.0, 2.0], [1.0] * 3, [[0.0]] * 3),
    ([1.0] * 3, [1.0], [[0.0]] * 3),
    ([1.0] * 3, [1.0] * 3, [[0.0]] * 2),
])
def test_series_shorter_than_the_timestamps_is_refused(prices, volumes, features):
    with pytest.raises(ValueError):
        market_detector().detect_anomalies([1, 2, 3], prices, volumes, features)


def test_longer_sequences_are_cut_to_the_timestamps():
    det = market_detector(lookback=2)
    # Observation 2 (price 9) is judged against [1, 2]; the price 1000 past the
    # timestamps plays no part.
    events = det.detect_anomalies([1, 2, 3], [1.0, 2.0, 9.0, 1000.0], [1.0] * 5, [[0.0]] * 4)
    assert [e.contributing_factors for e in events] == [pytest.approx([15.0])]


def test_update_and_detect_judges_against_the_baseline_before_the_observation():
    det = market_detector(lookback=3)
    detected, event = det.update_and_detect(1, 10.0, 1.0, [])
    # The record is always filled, also when nothing is detected.
    assert (detected, event.timestamp_ns, event.anomaly_type, event.p_value) == (False, 1, "none", 1.0)
    for t, price in ((2, 11.0), (3, 12.0)):
        det.update_and_detect(t, price, 1.0, [])
    detected, event = det.update_and_detect(4, 14.0, 1.0, [])
    assert detected and event.contributing_factors == pytest.approx([3 / math.sqrt(2 / 3)])
    # The baseline now holds [11, 12, 14]: 10 was trimmed.
    assert det.detect_price_anomaly(0.0, [11.0, 12.0, 14.0]).contributing_factors == pytest.approx(
        det.detect_single_anomaly(0, 0.0, 1.0, []).contributing_factors)
    det.reset_normal_behavior()
    assert det.update_and_detect(5, 1e9, 1e9, [1e9])[0] is False


# --- regime change detector -------------------------------------------------------

def regime_detector(min_duration=50, k=3, threshold=0.2):
    cfg = anomaly.RegimeConfig()
    cfg.min_regime_duration, cfg.num_regimes, cfg.regime_change_threshold = min_duration, k, threshold
    return anomaly.RegimeChangeDetector(cfg)


def three_blocks():
    rng = np.random.default_rng(8)
    levels = [(0.1, 0.1), (0.5, 0.4), (0.9, 0.95)]
    return np.concatenate([rng.normal(level, 0.01, (60, 2)) for level in levels]).astype(np.float32)


def test_three_blocks_give_three_regimes_and_two_changes():
    x = three_blocks()
    timestamps = [1000 + 10 * i for i in range(len(x))]
    det = regime_detector()
    regimes = det.detect_regimes(x.tolist(), timestamps)
    assert [r.regime_id for r in regimes] == [0, 1, 2]
    assert [r.duration_points for r in regimes] == [60, 60, 60]
    assert [(r.start_timestamp_ns, r.end_timestamp_ns) for r in regimes] == [
        (timestamps[b], timestamps[b + 59]) for b in (0, 60, 120)]
    means = [x[b:b + 60].astype(float).mean(axis=0) for b in (0, 60, 120)]
    for regime, mean in zip(regimes, means):
        assert regime.characteristic_features == pytest.approx(mean, abs=1e-12)
    assert [r.description for r in regimes] == ["low-activity", "moderate", "extreme"]
    # Stability from the first observation of the next run, against its centre
    # (the next block's mean, within float rounding); the last regime 1.0.
    for regime, b, centre in zip(regimes, (60, 120), means[1:]):
        spread = np.sum((x[b].astype(float) - centre) ** 2) / (2 + 1e-10)
        assert regime.stability_score == pytest.approx(1 - min(spread, 1), abs=1e-6)
    assert regimes[2].stability_score == 1.0

    changes = det.detect_regime_changes(x.tolist(), timestamps)
    assert [(c.from_regime_id, c.to_regime_id, c.timestamp_ns) for c in changes] == [
        (0, 1, timestamps[60]), (1, 2, timestamps[120])]
    assert [c.change_description for c in changes] == ["Regime 0 -> 1", "Regime 1 -> 2"]
    for change, u, v in zip(changes, means, means[1:]):
        assert change.change_confidence == pytest.approx(min(1.0, distance.cosine(u, v)), abs=1e-12)
        assert change.transition_features == []


@pytest.mark.parametrize("k, count, min_duration", [(0, 100, 50), (1, 100, 50), (3, 1, 1), (3, 49, 50), (3, 0, 0)])
def test_no_regimes_without_two_centres_or_enough_observations(k, count, min_duration):
    features = three_blocks()[:count].tolist()
    det = regime_detector(min_duration=min_duration, k=k)
    assert det.detect_regimes(features, list(range(count))) == []
    assert det.detect_regime_changes(features, list(range(count))) == []


def test_identical_observations_form_one_regime_up_to_the_last_timestamp():
    features = [[0.3, 0.3]] * 100
    timestamps = list(range(7, 112))  # five timestamps more than observations
    regimes = regime_detector().detect_regimes(features, timestamps)
    assert [(r.regime_id, r.duration_points, r.stability_score, r.start_timestamp_ns, r.end_timestamp_ns)
            for r in regimes] == [(0, 100, 1.0, 7, 111)]
    assert regime_detector().detect_regime_changes(features, timestamps) == []
    with pytest.raises(ValueError):
        regime_detector().detect_regimes(features, timestamps[:99])
    with pytest.raises(ValueError):
        regime_detector().detect_regime_changes(features, [])


def test_observation_zero_always_opens_the_first_run_under_label_zero():
    # Final centres: 0 -> [-10], 1 -> [7/3]; observations 0 to 2 lie nearest
    # centre 1, yet observation 0 forms a regime of its own under label 0.
    regimes = regime_detector(min_duration=1, k=2).detect_regimes([[2.0], [2.0], [3.0], [-10.0]], [0, 1, 2, 3])
    assert [(r.regime_id, r.duration_points, r.start_timestamp_ns) for r in regimes] == [(0, 1, 0), (1, 2, 1), (0, 1, 3)]
    assert regimes[0].stability_score == pytest.approx(1 - (2 - 7 / 3) ** 2 / (1 + 1e-10))


def test_short_run_between_two_runs_of_the_same_label_belongs_to_no_regime():
    features = [[0.0, 0.0]] * 60 + [[5.0, 5.0]] * 10 + [[0.0, 0.0]] * 60
    det = regime_detector(k=2)
    regimes = det.detect_regimes(features, list(range(130)))
    assert [(r.regime_id, r.start_timestamp_ns, r.end_timestamp_ns) for r in regimes] == [(0, 0, 59), (0, 70, 129)]
    # Two zero mean vectors have similarity 0: confidence 1.
    (change,) = det.detect_regime_changes(features, list(range(130)))
    assert (change.from_regime_id, change.to_regime_id, change.change_confidence) == (0, 0, 1.0)


@pytest.mark.parametrize("features, label", [
    ([], "unknown"), ([0.1, 0.2], "low-activity"), ([0.2], "moderate"), ([0.5], "high-activity"),
    ([0.8], "extreme"), ([float("nan")], "extreme"), ([-5.0], "low-activity"),
])
def test_activity_labels(features, label):
    assert regime_detector().characterize_regime(features) == label


def test_mean_vector_takes_the_first_observation_length():
    det = regime_detector()
    assert det.extract_regime_features([[1.0, 2.0], [3.0], [5.0, 6.0, 7.0]]) == pytest.approx([3.0, 8 / 3])
    assert det.extract_regime_features([[], [1.0]]) == []
    assert det.extract_regime_features([]) == []


def test_update_and_detect_rescans_the_history_from_twice_the_minimum_duration():
    det = regime_detector()
    for i in range(99):
        detected, change = det.update_and_detect([0.5, 0.5], i)
        assert detected is False and (change.timestamp_ns, change.change_description) == (0, "")
    # From the 100th observation on the whole history is scanned: one regime.
    assert det.update_and_detect([0.5, 0.5], 99)[1].change_description == ""

    for threshold, expected in ((0.2, True), (1.5, False)):
        det = regime_detector(min_duration=5, k=2, threshold=threshold)
        for i in range(9):
            assert det.update_and_detect([1.0, 0.0] if i < 5 else [0.0, 1.0], 100 + i)[0] is False
        detected, change = det.update_and_detect([0.0, 1.0], 109)
        # The record is filled also when the confidence stays below the threshold.
        assert detected is expected
        assert (change.timestamp_ns, change.from_regime_id, change.to_regime_id, change.change_confidence,
                change.change_description) == (105, 0, 1, 1.0, "Regime 0 -> 1")


def test_train_hmm_counts_labels_and_transitions():
    model = regime_detector(k=3).train_hmm([[1.0, 2.0], [3.0], [5.0, 7.0, 9.0]], [0, 1, 1])
    assert np.allclose(model.transition_matrix, [[0, 1, 0], [0, 1, 0], [1 / 3, 1 / 3, 1 / 3]], rtol=1e-15, atol=0)
    assert model.initial_probabilities == pytest.approx([1 / 3, 2 / 3, 0])
    assert model.emission_means == [[1.0, 2.0], [4.0, 3.5], [0.0, 0.0]]
    assert model.emission_covariances == []
    # -1 is filed under (2^64 - 1) mod 3 = 0; 3 and 0 share index 0.
    wrapped = regime_detector(k=3).train_hmm([[1.0], [3.0], [8.0]], [-1, 3, 2])
    assert wrapped.initial_probabilities == pytest.approx([2 / 3, 0, 1 / 3])
    assert wrapped.emission_means == [[2.0], [0.0], [8.0]]
    assert wrapped.transition_matrix[0] == pytest.approx([0.5, 0, 0.5])
    for features, labels, k in (([[1.0]], [0, 1], 3), ([], [], 3), ([[1.0]], [0], 0)):
        empty = regime_detector(k=k).train_hmm(features, labels)
        assert (empty.emission_means, empty.transition_matrix, empty.initial_probabilities) == ([], [], [])


def test_predicted_labels_are_the_nearest_means():
    rng = np.random.default_rng(12)
    x = rng.normal(0, 1, (80, 3)).astype(np.float32)
    labels = rng.integers(0, 4, 80)
    det = regime_detector(k=4)
    model = det.train_hmm(x.tolist(), labels.tolist())
    expected = distance.cdist(x.astype(float), np.asarray(model.emission_means), "sqeuclidean").argmin(axis=1)
    assert det.predict_regimes_hmm(model, x.tolist()) == expected.tolist()
    assert det.predict_regimes_hmm(anomaly.HMMModel(), x.tolist()) == []
    with pytest.raises(TypeError):
        det.predict_regimes_hmm(None, x.tolist())


# --- detection manager -------------------------------------------------------------

def manager_configs():
    """Small windows for the Betti, drift, market and regime detectors."""
    betti, drift, market, regime = anomaly.ChangeConfig(), anomaly.DriftConfig(), anomaly.MarketConfig(), \
        anomaly.RegimeConfig()
    betti.min_window_size = 10
    drift.reference_window_size, drift.detection_window_size = 20, 10
    market.lookback_window = 20
    regime.min_regime_duration, regime.num_regimes = 20, 2
    return betti, drift, market, regime


@pytest.fixture
def manager():
    """The process-wide manager with fresh small-window detectors."""
    mgr = anomaly.AnomalyDetectionManager.instance()
    betti, drift, market, regime = manager_configs()
    mgr.set_betti_detector_config(betti)
    mgr.set_drift_detector_config(drift)
    mgr.set_market_detector_config(market)
    mgr.set_regime_config(regime)
    return mgr


def two_level_inputs(n=120):
    """Two halves of different level in every input."""
    rng = np.random.default_rng(19)
    high = np.arange(n) >= n // 2
    prices = np.where(high, 20.0, 10.0) + rng.normal(0, 0.1, n)
    prices[n // 4] += 5.0
    volumes = 100 + rng.normal(0, 1, n)
    betti = [[4.0 if h else 1.0, float(i % 3)] for i, h in enumerate(high)]
    lifetimes = [list(rng.exponential(3.0 if h else 1.0, 5)) for h in high]
    features = [[0.9 if h else 0.1, 0.05 * (i % 4)] for i, h in enumerate(high)]
    return list(range(10_000, 10_000 + n)), prices.tolist(), volumes.tolist(), betti, lifetimes, features


def test_instance_is_one_object_without_constructor():
    assert anomaly.AnomalyDetectionManager.instance() is anomaly.AnomalyDetectionManager.instance()
    with pytest.raises(TypeError):
        anomaly.AnomalyDetectionManager()


@pytest.mark.parametrize("kind, config, probe", [
    ("betti_detector", anomaly.ChangeConfig, lambda d: d.compute_p_value([1.0], [1.0]) == 2.0),
    ("drift_detector", anomaly.DriftConfig, lambda d: d.compute_emd_distance([], [1.0]) == 1.0),
    ("market_detector", anomaly.MarketConfig, lambda d: d.detect_combined_anomaly([], []).p_value == 1.0),
    ("pvalue_calculator", anomaly.PValueConfig, lambda d: d.is_significant(0.01)),
    ("regime_detector", anomaly.RegimeConfig, lambda d: d.characterize_regime([]) == "unknown"),
])
def test_set_replaces_the_detector_and_earlier_references_stay_usable(kind, config, probe):
    mgr = anomaly.AnomalyDetectionManager.instance()
    getter = getattr(mgr, f"get_{kind}")
    setter = getattr(mgr, {"pvalue_calculator": "set_pvalue_config", "regime_detector": "set_regime_config"}.get(
        kind, f"set_{kind}_config"))
    first = getter()
    assert getter() is first
    setter(config())
    second = getter()
    assert second is not first and getter() is second
    # The manager no longer holds the first object; its Python reference does.
    setter(config())
    del second
    gc.collect()
    assert probe(first)
    with pytest.raises(TypeError):
        setter(None)


def test_replaced_detector_keeps_its_history_and_the_new_one_starts_empty():
    mgr = anomaly.AnomalyDetectionManager.instance()
    cfg = anomaly.ChangeConfig()
    cfg.min_window_size, cfg.min_change_threshold = 2, 0.0
    mgr.set_betti_detector_config(cfg)
    view = mgr.get_betti_detector()
    for i in range(3):
        view.update_and_detect([1.0], i)
    mgr.set_betti_detector_config(cfg)
    # The old detector has three vectors and tests windows with the fourth; the
    # new one has none.
    assert view.update_and_detect([5.0], 3)[1].betti_after == [3.0]
    assert mgr.get_betti_detector().update_and_detect([5.0], 3)[1].betti_after == []
    # The detector the manager runs is the one the getter hands out.
    market = mgr.get_market_detector()
    market.update_normal_behavior([1.0, 2.0, 3.0], [], [])
    assert mgr.get_market_detector().detect_single_anomaly(0, 5.0, 1.0, []).anomaly_type == "combined"


def test_empty_inputs_give_an_empty_report():
    mgr = anomaly.AnomalyDetectionManager.instance()
    report = mgr.detect_all_anomalies([], [], [], [], [], [])
    assert (report.betti_changes, report.drift_points, report.market_anomalies, report.regime_changes) == ([], [], [], [])
    assert report.overall_anomaly_score == 0.0
    assert report.summary_report == ("Anomaly Report\n  Betti changes: 0\n  Drift points: 0\n  Market anomalies: 0\n"
                                     "  Regime changes: 0\n  Overall score: 0.000000")
    assert mgr.generate_alerts(report) == []


def test_report_combines_the_four_detectors(manager):
    timestamps, prices, volumes, betti, lifetimes, features = two_level_inputs()
    report = manager.detect_all_anomalies(timestamps, prices, volumes, betti, lifetimes, features)
    lists = (report.betti_changes, report.drift_points, report.market_anomalies, report.regime_changes)
    assert all(lists)
    # Each list is what a fresh detector of the same configuration finds alone.
    betti_cfg, drift_cfg, market_cfg, regime_cfg = manager_configs()
    alone = (
        anomaly.BettiChangeDetector(betti_cfg).detect_changes(betti, timestamps),
        anomaly.LifetimeDriftDetector(drift_cfg).detect_drift(lifetimes, timestamps),
        anomaly.MarketAnomalyDetector(market_cfg).detect_anomalies(timestamps, prices, volumes, features),
        anomaly.RegimeChangeDetector(regime_cfg).detect_regime_changes(features, timestamps),
    )
    score_fields = ("change_magnitude", "drift_score", "anomaly_score", "change_confidence")
    for found, expected, field in zip(lists, alone, score_fields):
        assert [(x.timestamp_ns, getattr(x, field)) for x in found] == [
            (x.timestamp_ns, getattr(x, field)) for x in expected]
    assert report.regime_changes[0].timestamp_ns == timestamps[60]
    scores = [c.change_magnitude for c in report.betti_changes] + [p.drift_score for p in report.drift_points] + \
        [e.anomaly_score for e in report.market_anomalies] + [c.change_confidence for c in report.regime_changes]
    assert report.overall_anomaly_score == pytest.approx(np.mean(scores), rel=1e-12)
    counts = [len(x) for x in lists]
    assert report.summary_report == (
        f"Anomaly Report\n  Betti changes: {counts[0]}\n  Drift points: {counts[1]}\n  Market anomalies: {counts[2]}\n"
        f"  Regime changes: {counts[3]}\n  Overall score: {report.overall_anomaly_score:.6f}")
    severity = "HIGH" if report.overall_anomaly_score > 0.5 else "MEDIUM"
    assert manager.generate_alerts(report) == [
        f"{severity}: Overall anomaly score {report.overall_anomaly_score:.6f}",
        f"Betti changes detected: {counts[0]}", f"Lifetime drift detected: {counts[1]}",
        f"Market anomalies detected: {counts[2]}", f"Regime changes detected: {counts[3]}"]


def test_report_list_elements_refer_into_the_report(manager):
    report = manager.detect_all_anomalies(*two_level_inputs())
    report.betti_changes[0].p_value = 0.5
    assert report.betti_changes[0].p_value == 0.5
    old = report.market_anomalies
    kept = old[0]
    score = kept.anomaly_score
    replacement = anomaly.AnomalyEvent()
    replacement.anomaly_score = 9.0
    report.market_anomalies = [replacement]
    replacement.anomaly_score = 1.0  # the report holds a copy
    assert [e.anomaly_score for e in report.market_anomalies] == [9.0]
    # Elements read before the assignment stay bound to records the report
    # owns, also after the report's other references are gone.
    del report, old
    gc.collect()
    assert kept.anomaly_score == score
    kept.anomaly_score = 2.0
    assert kept.anomaly_score == 2.0


def test_report_lists_take_records_of_their_class_only():
    report = anomaly.AnomalyReport()
    with pytest.raises(TypeError):
        report.betti_changes = [anomaly.DriftPoint()]
    with pytest.raises(TypeError):
        report.regime_changes = [None]
    assert report.betti_changes == [] and report.regime_changes == []


@pytest.mark.parametrize("score, lists, expected", [
    (0.75, {"regime_changes": 2}, ["HIGH: Overall anomaly score 0.750000", "Regime changes detected: 2"]),
    (0.5, {}, ["MEDIUM: Overall anomaly score 0.500000"]),
    (0.2, {}, []),
    (float("nan"), {"betti_changes": 1, "drift_points": 3}, ["Betti changes detected: 1", "Lifetime drift detected: 3"]),
    (0.0, {"market_anomalies": 1}, ["Market anomalies detected: 1"]),
])
def test_alerts_read_the_score_and_the_list_sizes(score, lists, expected):
    records = {"betti_changes": anomaly.ChangePoint, "drift_points": anomaly.DriftPoint,
               "market_anomalies": anomaly.AnomalyEvent, "regime_changes": anomaly.RegimeChange}
    report = anomaly.AnomalyReport()
    report.overall_anomaly_score = score
    for name, count in lists.items():
        setattr(report, name, [records[name]() for _ in range(count)])
    assert anomaly.AnomalyDetectionManager.instance().generate_alerts(report) == expected


def test_send_alerts_writes_tagged_lines_to_file_descriptor_2(capfd):
    mgr = anomaly.AnomalyDetectionManager.instance()
    assert mgr.send_alerts([]) is False
    assert capfd.readouterr().err == ""
    assert mgr.send_alerts(["HIGH: Overall anomaly score 0.750000", "Regime changes detected: 2"]) is True
    assert capfd.readouterr().err == ("[trelk::anomaly] HIGH: Overall anomaly score 0.750000\n"
                                      "[trelk::anomaly] Regime changes detected: 2\n")


@pytest.mark.parametrize("cut", ["prices", "volumes", "features", "timestamps"])
def test_mismatched_inputs_are_refused_before_any_detector_runs(manager, cut):
    timestamps, prices, volumes, betti, lifetimes, features = two_level_inputs()
    market = manager.get_market_detector()
    market.update_normal_behavior([1.0, 2.0, 3.0], [], [])
    before = market.detect_single_anomaly(0, 5.0, 1.0, []).contributing_factors
    args = {"timestamps": timestamps, "prices": prices, "volumes": volumes, "betti_sequences": betti,
            "lifetime_sequences": lifetimes, "topological_features": features}
    key = {"features": "topological_features"}.get(cut, cut)
    args[key] = args[key][:-1]
    with pytest.raises(ValueError):
        manager.detect_all_anomalies(**args)
    assert market.detect_single_anomaly(0, 5.0, 1.0, []).contributing_factors == before


# --- non-finite inputs -------------------------------------------------------------

NON_FINITE_CALLS = r"""
import math
from trelk_extras import anomaly
inf, nan = math.inf, math.nan
betti = anomaly.BettiChangeDetector(anomaly.ChangeConfig())
drift = anomaly.LifetimeDriftDetector(anomaly.DriftConfig())
calc = anomaly.OnlinePValueCalculator(anomaly.PValueConfig())
samples = [[1.0], [inf], [nan], [-inf, nan, inf, 0.0], [nan, nan, 2.0, inf, inf]]
for a in samples:
    for b in samples:
        betti.compute_statistical_distance(a, b)
        betti.compute_p_value(a, b)
        betti.detect_single_change(a, b, 0)
        drift.compute_emd_distance(a, b)
        drift.compute_sliced_wasserstein_distance(a, b)
        drift.compute_kl_divergence(a, b)
        drift.detect_single_drift(a, b, 0)
    calc.benjamini_hochberg_fdr(a)
    calc.multiple_testing_significance(a)
    betti.analyze_trend(a)
cfg = anomaly.ChangeConfig()
cfg.min_window_size = 1
anomaly.BettiChangeDetector(cfg).detect_changes(samples, [0, 1])
market = anomaly.MarketAnomalyDetector(anomaly.MarketConfig())
regime_cfg = anomaly.RegimeConfig()
regime_cfg.min_regime_duration = 1
regime = anomaly.RegimeChangeDetector(regime_cfg)
rows = [[1.0, nan], [inf, 0.0], [nan, nan], [-inf, 2.0], [0.5, 0.5]] * 3
for x in (1.0, inf, -inf, nan):
    market.update_and_detect(0, x, x, [x, 1.0])
    market.detect_single_anomaly(0, x, x, [x])
    market.detect_combined_anomaly([x, 0.5], [])
    regime.update_and_detect([x, 1.0], 0)
market.detect_anomalies(list(range(15)), [r[0] for r in rows], [r[1] for r in rows], rows)
regime.detect_regime_changes(rows, list(range(15)))
regime.predict_regimes_hmm(regime.train_hmm(rows, [0, 1, 2] * 5), rows)
manager = anomaly.AnomalyDetectionManager.instance()
report = manager.detect_all_anomalies(list(range(15)), [r[0] for r in rows], [r[1] for r in rows], rows, rows, rows)
report.overall_anomaly_score = nan
manager.generate_alerts(report)
print(drift.compute_emd_distance([1.0], [inf]), betti.compute_statistical_distance([nan, 1.0], [nan, -1.0]))
"""


def test_non_finite_inputs_return_promptly():
    """A walk that waits for a value that never comes holds the interpreter lock
    forever: run the calls in a child with a time limit."""
    env = dict(os.environ, PYTHONPATH=os.path.dirname(trelk_extras.__file__))
    result = subprocess.run([sys.executable, "-c", NON_FINITE_CALLS], env=env, capture_output=True, text=True,
                            timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["1.0", "0.5"]


# Native-only operations: part of the exported interface, bound nowhere.
NATIVE_ONLY = [
    "trelk::anomaly::computePersistenceProfile",
    "trelk::anomaly::computeDriftScore",
    "trelk::anomaly::BettiChangeDetector::computeKolmogorovSmirnovStatistic",
    "trelk::anomaly::BettiChangeDetector::computeChiSquaredStatistic",
    "trelk::anomaly::BettiChangeDetector::updateWindowSize",
    "trelk::anomaly::LifetimeDriftDetector::computeHistogram",
    "trelk::anomaly::LifetimeDriftDetector::updateAdaptiveThreshold",
    "trelk::anomaly::OnlinePValueCalculator::computeTwoSidedPValue",
    "trelk::anomaly::MarketAnomalyDetector::computePriceZscore",
    "trelk::anomaly::MarketAnomalyDetector::computeVolumeZscore",
    "trelk::anomaly::MarketAnomalyDetector::computeTopologyAnomalyScore",
    "trelk::anomaly::MarketAnomalyDetector::normalizeFeatures",
    "trelk::anomaly::RegimeChangeDetector::clusterFeatures",
    "trelk::anomaly::RegimeChangeDetector::computeRegimeSimilarity",
    "trelk::anomaly::AnomalyDetectionManager::generateSummaryReport",
]


@pytest.mark.parametrize("symbol", NATIVE_ONLY)
def test_native_only_operations_are_exported(symbol, exported_symbols):
    assert symbol in exported_symbols(trelk_extras)
