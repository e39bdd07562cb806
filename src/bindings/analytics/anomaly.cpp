// Submodule anomaly: the persistence profile record, the detectors with their
// configuration and result records, and the online p-value calculator. The
// detectors are held by shared pointers (smart holder) because the detection
// manager hands its own detectors out: a Python reference taken from it stays
// usable after the manager replaces the detector.
#include <cstdint>
#include <utility>
#include <vector>

#include "anomaly/betti_change_detector.hpp"
#include "anomaly/lifetime_drift_detector.hpp"
#include "anomaly/online_p_value_calculator.hpp"
#include "anomaly/persistence_profile.hpp"
#include "bindings/analytics/submodules.hpp"
#include "bindings/common/record_binding.hpp"
#include "bindings/common/shared_binding.hpp"

namespace py = pybind11;

namespace trelk::bindings {

namespace {

using anomaly::BettiChangeDetector;
using anomaly::LifetimeDriftDetector;
using anomaly::OnlinePValueCalculator;
using anomaly::PersistenceProfile;

// The Python form of a detector's updateAndDetect(inputs..., Record& out): the
// detector fills a value-initialised record, and the call returns
// (detected, record), the record a new object owning its copy.
template <typename Detector, typename Record, typename... Inputs>
struct IncrementalDetection {
    bool (Detector::*detect)(Inputs..., Record&);

    std::pair<bool, Record> operator()(Detector& detector, Inputs... inputs) const {
        Record out{};
        const bool detected = (detector.*detect)(inputs..., out);
        return {detected, std::move(out)};
    }
};

void registerProfile(py::module_& m) {
    bindRecord<PersistenceProfile>(m, "PersistenceProfile")
        .def_readwrite("num_bins", &PersistenceProfile::num_bins)
        .def_readwrite("total_pairs", &PersistenceProfile::total_pairs)
        .def_readwrite("birth_mean", &PersistenceProfile::birth_mean)
        .def_readwrite("death_mean", &PersistenceProfile::death_mean)
        .def_readwrite("persistence_mean", &PersistenceProfile::persistence_mean)
        .def_readwrite("birth_variance", &PersistenceProfile::birth_variance)
        .def_readwrite("death_variance", &PersistenceProfile::death_variance)
        .def_readwrite("persistence_variance", &PersistenceProfile::persistence_variance)
        .def_readwrite("birth_histogram", &PersistenceProfile::birth_histogram)
        .def_readwrite("death_histogram", &PersistenceProfile::death_histogram)
        .def_readwrite("persistence_histogram", &PersistenceProfile::persistence_histogram);
}

void registerBettiChange(py::module_& m) {
    using Detector = BettiChangeDetector;
    using Config = Detector::ChangeConfig;
    using Change = Detector::ChangePoint;
    using Trend = Detector::TrendInfo;

    bindRecord<Config>(m, "ChangeConfig")
        .def_readwrite("significance_level", &Config::significance_level)
        .def_readwrite("min_window_size", &Config::min_window_size)
        .def_readwrite("max_window_size", &Config::max_window_size)
        .def_readwrite("enable_trend_detection", &Config::enable_trend_detection)
        .def_readwrite("min_change_threshold", &Config::min_change_threshold);

    bindRecord<Change>(m, "ChangePoint")
        .def_readwrite("timestamp_ns", &Change::timestamp_ns)
        .def_readwrite("window_index", &Change::window_index)
        .def_readwrite("betti_before", &Change::betti_before)
        .def_readwrite("betti_after", &Change::betti_after)
        .def_readwrite("change_magnitude", &Change::change_magnitude)
        .def_readwrite("p_value", &Change::p_value)
        .def_readwrite("change_type", &Change::change_type);

    bindRecord<Trend>(m, "TrendInfo")
        .def_readwrite("is_trending", &Trend::is_trending)
        .def_readwrite("trend_slope", &Trend::trend_slope)
        .def_readwrite("trend_strength", &Trend::trend_strength)
        .def_readwrite("trend_direction", &Trend::trend_direction);

    SharedClass<Detector>(m, "BettiChangeDetector")
        .def(py::init<const Config&>(), py::arg("config"))
        .def("detect_changes", &Detector::detectChanges, py::arg("betti_sequences"), py::arg("timestamps"),
             "Detect Betti number change points across sequences")
        .def("detect_single_change", &Detector::detectSingleChange, py::arg("betti_before"),
             py::arg("betti_after"), py::arg("timestamp_ns"), "Detect a single Betti change between two windows")
        .def("update_and_detect",
             IncrementalDetection<Detector, Change, const std::vector<double>&, std::int64_t>{&Detector::updateAndDetect},
             py::arg("new_betti"), py::arg("timestamp_ns"), "Update and detect; returns (detected, change_point)")
        .def("compute_statistical_distance", &Detector::computeStatisticalDistance, py::arg("seq1"),
             py::arg("seq2"), "Compute statistical distance between two sequences")
        .def("compute_p_value", &Detector::computePValue, py::arg("seq1"), py::arg("seq2"),
             "Compute p-value for two sequences")
        .def("analyze_trend", &Detector::analyzeTrend, py::arg("betti_sequence"),
             "Analyze trend in a Betti sequence, returns TrendInfo");
}

void registerLifetimeDrift(py::module_& m) {
    using Detector = LifetimeDriftDetector;
    using Config = Detector::DriftConfig;
    using Point = Detector::DriftPoint;

    bindRecord<Config>(m, "DriftConfig")
        .def_readwrite("drift_threshold", &Config::drift_threshold)
        .def_readwrite("reference_window_size", &Config::reference_window_size)
        .def_readwrite("detection_window_size", &Config::detection_window_size)
        .def_readwrite("enable_adaptive_threshold", &Config::enable_adaptive_threshold)
        .def_readwrite("distance_metric", &Config::distance_metric)
        .def_readwrite("wasserstein_order", &Config::wasserstein_order);

    bindRecord<Point>(m, "DriftPoint")
        .def_readwrite("timestamp_ns", &Point::timestamp_ns)
        .def_readwrite("drift_score", &Point::drift_score)
        .def_readwrite("p_value", &Point::p_value)
        .def_readwrite("reference_lifetimes", &Point::reference_lifetimes)
        .def_readwrite("current_lifetimes", &Point::current_lifetimes)
        .def_readwrite("distance_value", &Point::distance_value)
        .def_readwrite("is_drift_detected", &Point::is_drift_detected);

    SharedClass<Detector>(m, "LifetimeDriftDetector")
        .def(py::init<const Config&>(), py::arg("config"))
        .def("detect_drift", &Detector::detectDrift, py::arg("lifetime_sequences"), py::arg("timestamps"),
             "Detect drift across lifetime sequences")
        .def("detect_single_drift", &Detector::detectSingleDrift, py::arg("reference_lifetimes"),
             py::arg("current_lifetimes"), py::arg("timestamp_ns"),
             "Detect a single drift event between two lifetime distributions")
        .def("update_and_detect",
             IncrementalDetection<Detector, Point, const std::vector<float>&, std::int64_t>{&Detector::updateAndDetect},
             py::arg("new_lifetimes"), py::arg("timestamp_ns"),
             "Update and detect drift; returns (detected, drift_point)")
        .def("compute_sliced_wasserstein_distance", &Detector::computeSlicedWassersteinDistance, py::arg("dist1"),
             py::arg("dist2"), py::arg("num_projections") = std::uint64_t{100},
             "Compute sliced Wasserstein distance between two distributions")
        .def("compute_emd_distance", &Detector::computeEmdDistance, py::arg("dist1"), py::arg("dist2"),
             "Compute Earth Mover's Distance between two distributions")
        .def("compute_kl_divergence", &Detector::computeKlDivergence, py::arg("dist1"), py::arg("dist2"),
             "Compute KL divergence between two distributions")
        .def("update_reference_distribution", &Detector::updateReferenceDistribution, py::arg("new_reference"),
             "Update the reference distribution")
        .def("reset_reference", &Detector::resetReference, "Reset the reference distribution");
}

void registerPValue(py::module_& m) {
    using Calculator = OnlinePValueCalculator;
    using Config = Calculator::PValueConfig;

    bindRecord<Config>(m, "PValueConfig")
        .def_readwrite("significance_level", &Config::significance_level)
        .def_readwrite("min_samples", &Config::min_samples)
        .def_readwrite("enable_fdr_control", &Config::enable_fdr_control)
        .def_readwrite("fdr_rate", &Config::fdr_rate);

    SharedClass<Calculator>(m, "OnlinePValueCalculator")
        .def(py::init<const Config&>(), py::arg("config"))
        .def("compute_p_value", &Calculator::computePValue, py::arg("test_statistic"), py::arg("null_distribution"),
             "Compute a p-value against the null distribution")
        .def("compute_empirical_p_value", &Calculator::computeEmpiricalPValue, py::arg("test_statistic"),
             py::arg("sample_distribution"), "Compute an empirical p-value from a sample distribution")
        .def("bonferroni_correction", &Calculator::bonferroniCorrection, py::arg("p_values"),
             "Apply Bonferroni correction to multiple p-values")
        .def("benjamini_hochberg_fdr", &Calculator::benjaminiHochbergFdr, py::arg("p_values"),
             "Apply Benjamini-Hochberg FDR correction")
        .def("update_null_distribution", &Calculator::updateNullDistribution, py::arg("new_sample"),
             "Update the null distribution with a new sample")
        .def("update_sample_distribution", &Calculator::updateSampleDistribution, py::arg("new_sample"),
             "Update the sample distribution with a new sample")
        .def("is_significant", &Calculator::isSignificant, py::arg("p_value"), "Check if a p-value is significant")
        .def("multiple_testing_significance", &Calculator::multipleTestingSignificance, py::arg("p_values"),
             "Test multiple p-values for significance")
        .def("compute_effect_size", &Calculator::computeEffectSize, py::arg("sample_mean"), py::arg("null_mean"),
             py::arg("sample_std"), py::arg("null_std"), "Compute effect size between sample and null")
        .def("compute_confidence_interval", &Calculator::computeConfidenceInterval, py::arg("samples"),
             py::arg("confidence_level") = 0.95, "Compute a confidence interval for a set of samples");
}

}  // namespace

// Classes in the order of the submodule's registration table: the profile, the
// Betti change and lifetime drift detectors with their records, (the market
// anomaly detector's place,) the p-value calculator, (then the regime detector,
// the anomaly report and the detection manager).
void registerAnomaly(py::module_& m) {
    registerProfile(m);
    registerBettiChange(m);
    registerLifetimeDrift(m);
    registerPValue(m);
}

}  // namespace trelk::bindings
