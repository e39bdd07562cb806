"""The core's native interface is exported by the modules that compile it in:
determinism, simplices and simplicial complexes by both, cells only by trelk_extras."""
import pytest

import pytrelk_internal
import trelk_extras

BOTH_MODULES = [
    "trelk::core::Sha256::digest",
    "trelk::core::DeterminismContract::serialize",
    "trelk::core::DeterminismContract::deserialize",
    "trelk::core::DeterminismContract::validationErrors",
    "trelk::core::DeterminismEnforcer::getContractViolations",
    "trelk::core::DeterminismEnforcer::deterministicRandomDouble",
    "trelk::core::DeterminismContext::activateContract",
    "trelk::algebra::Simplex::Hash::operator",
    "trelk::algebra::Simplex::faces",
    "trelk::algebra::Simplex::link",
    "trelk::algebra::generateAllFaces",
    "trelk::algebra::SimplicialComplex::addSimplex",
    "trelk::algebra::SimplicialComplex::removeSimplex",
    "trelk::algebra::SimplicialComplex::getFilteredSimplices",
    "trelk::algebra::SimplicialComplex::indexOf",
]


@pytest.mark.parametrize("module", [pytrelk_internal, trelk_extras], ids=lambda m: m.__name__)
@pytest.mark.parametrize("symbol", BOTH_MODULES)
def test_base_symbols_in_both_modules(module, symbol, exported_symbols):
    assert symbol in exported_symbols(module)


ANALYTICS_ONLY = [
    "trelk::algebra::Cell::Hash::operator",
    "trelk::algebra::Cell::addBoundaryCell",
    "trelk::algebra::CellularComplex::addCell",
    "trelk::algebra::CellularComplex::computeBoundaryMatrix",
    "trelk::algebra::CellularComplex::computeBettiNumbers",
    "trelk::algebra::CellularChainComplex::computeHomology",
]


@pytest.mark.parametrize("symbol", ANALYTICS_ONLY)
def test_cells_only_in_trelk_extras(symbol, exported_symbols):
    assert symbol in exported_symbols(trelk_extras)
    assert symbol not in exported_symbols(pytrelk_internal)
