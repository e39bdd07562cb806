"""The Vietoris-Rips strategies and the point-cloud front end are part of the
native interface of pytrelk_internal."""
import pytest

import pytrelk_internal

SYMBOLS = [
    "trelk::persistence::compute",
    "trelk::persistence::computePersistencePh4",
    "trelk::persistence::computePersistencePh5",
    "trelk::persistence::computePersistencePh6",
    "trelk::persistence::computePersistenceCohomology",
    "trelk::persistence::computeVrPersistenceFast",
    "trelk::persistence::computeVrPersistenceFastResult",
    "trelk::persistence::computeVrPersistenceAdaptiveAcceleration",
    "trelk::persistence::computeVrPersistenceStandard",
    "trelk::persistence::computeVrPersistenceFastSimd",
    "trelk::persistence::getOptimalFastvrConfig",
    "trelk::persistence::getOptimalSimdBlockSize",
    "trelk::persistence::isAvx512Available",
    "trelk::persistence::is_cuda_available",
    "trelk::persistence::isAdaptiveAccelerationAvailable",
    "trelk::persistence::getAdaptiveAccelerationCapabilities",
    "trelk::persistence::accelerated::detail::recordGlobalMetric",
]


@pytest.mark.parametrize("symbol", SYMBOLS)
def test_vr_symbol_is_exported(symbol, exported_symbols):
    names = exported_symbols(pytrelk_internal)
    # Functions returning std::string carry the library's ABI tag in their name.
    assert symbol in names or symbol + "[abi:cxx11]" in names
