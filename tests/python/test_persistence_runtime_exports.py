"""pytrelk_internal exports the native interface of landmark selection, the
hardware snapshot and the cache-aware distance matrices."""
import pytest

import pytrelk_internal

SYMBOLS = [
    "trelk::persistence::LandmarkSelector::selectLandmarks",
    "trelk::persistence::LandmarkSelector::selectMaxmin",
    "trelk::persistence::LandmarkSelector::selectDensityWeighted",
    "trelk::runtime::collectHardwareSnapshot",
    "trelk::runtime::getHardwareFingerprint",
    "trelk::runtime::probe_status_to_string",
    "trelk::runtime::has_cuda_gpu",
    "trelk::persistence::computeDistanceMatrixTiled",
    "trelk::persistence::computeDistanceMatrixNumaAware",
    "trelk::persistence::computeDistanceMatrixHierarchical",
    "trelk::persistence::computeDistanceMatrixTiledF32",
    "trelk::persistence::getOptimalTileSize",
]


@pytest.mark.parametrize("symbol", SYMBOLS)
def test_symbol_is_exported(symbol, exported_symbols):
    assert symbol in exported_symbols(pytrelk_internal)
