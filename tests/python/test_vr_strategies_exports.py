"""The medium-hybrid, witness, edge-collapse and dispatching strategies are
reachable only through the native interface of pytrelk_internal."""
import pytest

import pytrelk_internal

SYMBOLS = [
    "trelk::persistence::computeVrPersistenceMediumHybrid",
    "trelk::persistence::computeOptimalWorkDistribution",
    "trelk::persistence::buildDistanceMatrixOptimized",
    "trelk::persistence::buildRadiusGraph",
    "trelk::persistence::ParallelCliqueExpander::expand",
    "trelk::persistence::computeVrPersistenceLargeWitness",
    "trelk::persistence::LazyWitnessComplex::LazyWitnessComplex",
    "trelk::persistence::LazyWitnessComplex::buildComplex",
    "trelk::persistence::LazyWitnessComplex::landmarkDistance",
    "trelk::persistence::getOptimalWitnessConfig",
    "trelk::persistence::computeWitnessApproximationBounds",
    "trelk::persistence::collapseEdges",
    "trelk::persistence::collapseEdgesGPU",
    "trelk::persistence::analyzeCollapse",
    "trelk::persistence::shouldUseEdgeCollapse",
    "trelk::persistence::computeVrPersistenceDispatch",
    "trelk::persistence::getVrDispatchConfig",
    "trelk::persistence::benchmarkVrDispatch",
]


@pytest.mark.parametrize("symbol", SYMBOLS)
def test_strategy_symbol_is_exported(symbol, exported_symbols):
    assert symbol in exported_symbols(pytrelk_internal)
