"""Submodule anomaly: the Betti change and lifetime drift detectors and the
online p-value calculator, against scipy and formulas written here."""
import math
import os
import subprocess
import sys

import numpy as np
import pytest
from scipy import special, stats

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
]


@pytest.mark.parametrize("symbol", NATIVE_ONLY)
def test_native_only_operations_are_exported(symbol, exported_symbols):
    assert symbol in exported_symbols(trelk_extras)
