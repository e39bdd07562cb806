// Submodule anomaly: the persistence profile record, the detectors with their
// configuration and result records, the online p-value calculator, the anomaly
// report and the detection manager. The detectors are held by shared pointers
// (smart holder) because the manager hands its own detectors out: a Python
// reference taken from it stays usable after the manager replaces the detector.
#include <cstdint>
#include <utility>
#include <vector>

#include "anomaly/anomaly_detection_manager.hpp"
#include "anomaly/persistence_profile.hpp"
#include "bindings/analytics/submodules.hpp"
#include "bindings/common/record_binding.hpp"
#include "bindings/common/shared_binding.hpp"
#include "bindings/common/singleton_binding.hpp"

namespace py = pybind11;

namespace trelk::bindings {

namespace {

using anomaly::AnomalyDetectionManager;
using anomaly::BettiChangeDetector;
using anomaly::LifetimeDriftDetector;
using anomaly::MarketAnomalyDetector;
using anomaly::OnlinePValueCalculator;
using anomaly::PersistenceProfile;
using anomaly::RegimeChangeDetector;

// The Python form of a detector's updateAndDetect(inputs..., Record& out): the
// detector fills a value-initialised record, and the call returns
// (detected, record), the record a new object owning its copy.
template <typename Detector, typename Record, typename... Inputs>
struct IncrementalDetection {
    // The detector's member function. The template's Inputs must spell its parameters exactly as
    // declared (for example const std::vector<float>& and std::int64_t), or the brace
    // initialisation in the register functions does not compile.
    bool (Detector::*detect)(Inputs..., Record&);

    // Taking Detector& first lets pybind11 bind the object as the method's self. The inputs follow
    // in their declaration order, which is the order the py::arg names given with each use must
    // keep.
    std::pair<bool, Record> operator()(Detector& detector, Inputs... inputs) const {
        // Each call starts from a fresh record, so nothing from an earlier call carries over. When
        // the detector leaves out untouched, as the regime detector does before it holds 2 *
        // min_regime_duration observations, Python receives a record holding only default member
        // values.
        Record out{};
        // The flag and the record are independent. The regime detector, for one, fills the record
        // with its newest change even when that change's confidence is below
        // regime_change_threshold and the flag is false, so a Python caller has to test the flag
        // rather than the record.
        const bool detected = (detector.*detect)(inputs..., out);
        // pybind11 turns the pair into a two-element tuple and converts the record through its
        // bound class.
        return {detected, std::move(out)};
    }
};

// All eleven fields are read-write and set one by one. Nothing here keeps num_bins and the lengths
// of the three histograms consistent after a Python assignment.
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

// The detector's three records are registered before the detector class whose methods take and
// return them.
void registerBettiChange(py::module_& m) {
    using Detector = BettiChangeDetector;
    using Config = Detector::ChangeConfig;
    using Change = Detector::ChangePoint;
    using Trend = Detector::TrendInfo;

    // The nested C++ types appear at the submodule's top level under short names, so Python writes
    // ChangeConfig rather than a name qualified by the detector.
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

    // Each plain binding forwards straight to the member function, so argument conversion follows
    // its C++ parameter types. Only update_and_detect goes through IncrementalDetection, because
    // its C++ form returns the record through a reference parameter that Python cannot pass.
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

// The same layout as the Betti registration: the configuration and result records, then the
// detector.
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

    // The num_projections default is written as std::uint64_t to match the parameter, and Python
    // sees it as the integer 100. A negative integer from Python fails conversion to the unsigned
    // parameter instead of wrapping.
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

// In the market detector's incremental form, the four inputs come in the order timestamp, price,
// volume, features, both in the C++ signature and in the py::arg list.
void registerMarketAnomaly(py::module_& m) {
    using Detector = MarketAnomalyDetector;
    using Config = Detector::MarketConfig;
    using Event = Detector::AnomalyEvent;

    bindRecord<Config>(m, "MarketConfig")
        .def_readwrite("price_change_threshold", &Config::price_change_threshold)
        .def_readwrite("volume_spike_threshold", &Config::volume_spike_threshold)
        .def_readwrite("topology_anomaly_threshold", &Config::topology_anomaly_threshold)
        .def_readwrite("lookback_window", &Config::lookback_window)
        .def_readwrite("enable_volume_analysis", &Config::enable_volume_analysis)
        .def_readwrite("enable_price_analysis", &Config::enable_price_analysis)
        .def_readwrite("enable_topology_analysis", &Config::enable_topology_analysis);

    bindRecord<Event>(m, "AnomalyEvent")
        .def_readwrite("timestamp_ns", &Event::timestamp_ns)
        .def_readwrite("anomaly_type", &Event::anomaly_type)
        .def_readwrite("anomaly_score", &Event::anomaly_score)
        .def_readwrite("p_value", &Event::p_value)
        .def_readwrite("description", &Event::description)
        .def_readwrite("contributing_factors", &Event::contributing_factors)
        .def_readwrite("is_critical", &Event::is_critical);

    // The volume parameter of update_and_detect is float, so a Python float is rounded to single
    // precision before the detector sees it. Price keeps double precision.
    SharedClass<Detector>(m, "MarketAnomalyDetector")
        .def(py::init<const Config&>(), py::arg("config"))
        .def("detect_anomalies", &Detector::detectAnomalies, py::arg("timestamps"), py::arg("prices"),
             py::arg("volumes"), py::arg("topological_features"), "Detect anomalies across market data sequences")
        .def("detect_single_anomaly", &Detector::detectSingleAnomaly, py::arg("timestamp_ns"), py::arg("price"),
             py::arg("volume"), py::arg("topological_features"), "Detect a single anomaly event")
        .def("update_and_detect",
             IncrementalDetection<Detector, Event, std::int64_t, double, float, const std::vector<float>&>{
                 &Detector::updateAndDetect},
             py::arg("timestamp_ns"), py::arg("price"), py::arg("volume"), py::arg("topological_features"),
             "Update and detect anomaly; returns (detected, anomaly_event)")
        .def("detect_price_anomaly", &Detector::detectPriceAnomaly, py::arg("current_price"),
             py::arg("price_history"), "Detect a price anomaly")
        .def("detect_volume_anomaly", &Detector::detectVolumeAnomaly, py::arg("current_volume"),
             py::arg("volume_history"), "Detect a volume anomaly")
        .def("detect_topology_anomaly", &Detector::detectTopologyAnomaly, py::arg("current_features"),
             py::arg("feature_history"), "Detect a topological anomaly")
        .def("detect_combined_anomaly", &Detector::detectCombinedAnomaly, py::arg("factor_scores"),
             py::arg("factor_names"), "Detect a combined anomaly from multiple factors")
        .def("update_normal_behavior", &Detector::updateNormalBehavior, py::arg("prices"), py::arg("volumes"),
             py::arg("topological_features"), "Update the baseline normal behavior model")
        .def("reset_normal_behavior", &Detector::resetNormalBehavior, "Reset the baseline normal behavior model");
}

// The calculator binds only its configuration record beside the class; it has no result record of
// its own.
void registerPValue(py::module_& m) {
    using Calculator = OnlinePValueCalculator;
    using Config = Calculator::PValueConfig;

    bindRecord<Config>(m, "PValueConfig")
        .def_readwrite("significance_level", &Config::significance_level)
        .def_readwrite("min_samples", &Config::min_samples)
        .def_readwrite("enable_fdr_control", &Config::enable_fdr_control)
        .def_readwrite("fdr_rate", &Config::fdr_rate);

    // Within this class, confidence_level of compute_confidence_interval is the only argument with
    // a Python default (0.95); every other argument must be passed.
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

// Seven of the detector's nine public methods are exposed; clusterFeatures and
// computeRegimeSimilarity stay reachable from C++ only.
void registerRegimeChange(py::module_& m) {
    using Detector = RegimeChangeDetector;
    using Config = Detector::RegimeConfig;
    using Regime = Detector::Regime;
    using Change = Detector::RegimeChange;
    using Model = Detector::HMMModel;

    // enable_hmm_detection and transition_probability are settable here, although no detector
    // operation reads them. The detector holds its configuration as a value member, so editing
    // this Python object after construction does not change a detector built from it.
    bindRecord<Config>(m, "RegimeConfig")
        .def_readwrite("regime_change_threshold", &Config::regime_change_threshold)
        .def_readwrite("min_regime_duration", &Config::min_regime_duration)
        .def_readwrite("enable_hmm_detection", &Config::enable_hmm_detection)
        .def_readwrite("num_regimes", &Config::num_regimes)
        .def_readwrite("transition_probability", &Config::transition_probability);

    // These are the elements of the list detect_regimes returns. characteristic_features is the
    // run's mean vector, and description is the label characterizeRegime derives from that
    // vector's mean.
    bindRecord<Regime>(m, "Regime")
        .def_readwrite("regime_id", &Regime::regime_id)
        .def_readwrite("characteristic_features", &Regime::characteristic_features)
        .def_readwrite("stability_score", &Regime::stability_score)
        .def_readwrite("start_timestamp_ns", &Regime::start_timestamp_ns)
        .def_readwrite("end_timestamp_ns", &Regime::end_timestamp_ns)
        .def_readwrite("duration_points", &Regime::duration_points)
        .def_readwrite("description", &Regime::description);

    // change_confidence is 1 minus a cosine similarity taken as 0 when negative or undefined, so
    // it lies in [0, 1]. A similarity of 0.85 gives 0.15, below the default threshold 0.2, and
    // update_and_detect then returns False with the record filled. transition_features arrives
    // empty.
    bindRecord<Change>(m, "RegimeChange")
        .def_readwrite("timestamp_ns", &Change::timestamp_ns)
        .def_readwrite("from_regime_id", &Change::from_regime_id)
        .def_readwrite("to_regime_id", &Change::to_regime_id)
        .def_readwrite("change_confidence", &Change::change_confidence)
        .def_readwrite("transition_features", &Change::transition_features)
        .def_readwrite("change_description", &Change::change_description);

    // train_hmm leaves emission_covariances empty, and predict_regimes_hmm labels by the nearest
    // of emission_means. A model assembled by hand in Python therefore needs at least the means to
    // give labels.
    bindRecord<Model>(m, "HMMModel")
        .def_readwrite("emission_means", &Model::emission_means)
        .def_readwrite("emission_covariances", &Model::emission_covariances)
        .def_readwrite("transition_matrix", &Model::transition_matrix)
        .def_readwrite("initial_probabilities", &Model::initial_probabilities);

    // detect_regimes raises ValueError, pybind11's translation of std::invalid_argument, when
    // fewer timestamps than observations are given. Once 2 * min_regime_duration observations are
    // held (100 with the defaults), update_and_detect reruns the whole batch scan over the growing
    // history on every call, so its cost grows with each observation.
    SharedClass<Detector>(m, "RegimeChangeDetector")
        .def(py::init<const Config&>(), py::arg("config"))
        .def("detect_regimes", &Detector::detectRegimes, py::arg("topological_features"), py::arg("timestamps"),
             "Detect distinct regimes in topological feature sequences")
        .def("detect_regime_changes", &Detector::detectRegimeChanges, py::arg("topological_features"),
             py::arg("timestamps"), "Detect regime change points")
        .def("update_and_detect",
             IncrementalDetection<Detector, Change, const std::vector<float>&, std::int64_t>{&Detector::updateAndDetect},
             py::arg("new_features"), py::arg("timestamp_ns"),
             "Update and detect regime change; returns (detected, regime_change)")
        .def("extract_regime_features", &Detector::extractRegimeFeatures, py::arg("feature_window"),
             "Extract characteristic features from a window of topological features")
        .def("characterize_regime", &Detector::characterizeRegime, py::arg("features"),
             "Characterize a regime based on its features")
        .def("train_hmm", &Detector::trainHmm, py::arg("features"), py::arg("regime_labels"),
             "Train a Hidden Markov Model on labeled regime data")
        .def("predict_regimes_hmm", &Detector::predictRegimesHmm, py::arg("model"), py::arg("features"),
             "Predict regimes using a trained HMM model");
}

// The report's four lists hold the ChangePoint, DriftPoint, AnomalyEvent and RegimeChange records
// bound by the earlier registrations.
void registerManager(py::module_& m) {
    using Manager = AnomalyDetectionManager;
    using Report = Manager::AnomalyReport;

    // The class object is kept in a variable so the four list fields can be attached through
    // defRecordList before the two scalar fields are chained on.
    auto report = bindRecord<Report>(m, "AnomalyReport");
    defRecordList(report, "betti_changes", &Report::betti_changes);
    defRecordList(report, "drift_points", &Report::drift_points);
    defRecordList(report, "market_anomalies", &Report::market_anomalies);
    defRecordList(report, "regime_changes", &Report::regime_changes);
    // Unlike the lists, the score and the summary text are plain read-write fields.
    report.def_readwrite("overall_anomaly_score", &Report::overall_anomaly_score)
        .def_readwrite("summary_report", &Report::summary_report);

    // The manager is bound as a singleton, and its get_ methods hand out the manager's own shared
    // detectors. State changed through one Python reference, such as a detector's history, is
    // therefore seen by the manager and by every other reference to that detector. A reference
    // taken before the manager replaces the detector stays usable but no longer reaches the
    // manager.
    bindSingleton<Manager>(m, "AnomalyDetectionManager", "Get the global AnomalyDetectionManager singleton")
        .def("set_betti_detector_config", &Manager::setBettiDetectorConfig, py::arg("config"),
             "Set the BettiChangeDetector configuration")
        .def("set_drift_detector_config", &Manager::setDriftDetectorConfig, py::arg("config"),
             "Set the LifetimeDriftDetector configuration")
        .def("set_market_detector_config", &Manager::setMarketDetectorConfig, py::arg("config"),
             "Set the MarketAnomalyDetector configuration")
        .def("set_pvalue_config", &Manager::setPvalueConfig, py::arg("config"),
             "Set the OnlinePValueCalculator configuration")
        .def("set_regime_config", &Manager::setRegimeConfig, py::arg("config"),
             "Set the RegimeChangeDetector configuration")
        .def("get_betti_detector", &Manager::getBettiDetector, "Get the BettiChangeDetector instance")
        .def("get_drift_detector", &Manager::getDriftDetector, "Get the LifetimeDriftDetector instance")
        .def("get_market_detector", &Manager::getMarketDetector, "Get the MarketAnomalyDetector instance")
        .def("get_pvalue_calculator", &Manager::getPvalueCalculator, "Get the OnlinePValueCalculator instance")
        .def("get_regime_detector", &Manager::getRegimeDetector, "Get the RegimeChangeDetector instance")
        .def("detect_all_anomalies", &Manager::detectAllAnomalies, py::arg("timestamps"), py::arg("prices"),
             py::arg("volumes"), py::arg("betti_sequences"), py::arg("lifetime_sequences"),
             py::arg("topological_features"), "Run all detectors and return a combined AnomalyReport")
        .def("generate_alerts", &Manager::generateAlerts, py::arg("report"),
             "Generate alert strings from an AnomalyReport")
        .def("send_alerts", &Manager::sendAlerts, py::arg("alerts"), "Send alert strings");
}

}  // namespace

// Classes in the order of the submodule's registration table: the profile, the
// Betti change, lifetime drift and market anomaly detectors with their records,
// the p-value calculator, the regime change detector with its records, then the
// anomaly report and the detection manager.
void registerAnomaly(py::module_& m) {
    // The profile is a standalone record and needs nothing registered before it.
    registerProfile(m);
    // The Betti, drift and market detectors each register their records before their class.
    registerBettiChange(m);
    registerLifetimeDrift(m);
    registerMarketAnomaly(m);
    // The p-value calculator depends on no other registration here.
    registerPValue(m);
    // The regime detector comes with its four records: the configuration, the regime, the change
    // and the model.
    registerRegimeChange(m);
    // The manager comes last, after every record type its report lists and every detector and
    // calculator class its getters return.
    registerManager(m);
}

}  // namespace trelk::bindings
