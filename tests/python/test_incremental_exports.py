"""pytrelk_internal exports the exact incremental engine and the event-stream
entry point of its native interface."""
import pytest

import pytrelk_internal

SYMBOLS = [
    "trelk::persistence::IncrementalExactZ2::addSimplex",
    "trelk::persistence::IncrementalExactZ2::rebuildFromComplex",
    "trelk::persistence::IncrementalExactZ2::snapshot",
    "trelk::persistence::computeExactPersistenceZ2",
    "trelk::persistence::computeExactPersistenceZ2Batch",
    "trelk::persistence::detail::symmetricDifferenceSorted",
    "trelk::persistence::detail::simplexFiltrationOrder",
    "trelk::persistence::updatePersistence",
]


@pytest.mark.parametrize("symbol", SYMBOLS)
def test_exported(symbol, exported_symbols):
    assert symbol in exported_symbols(pytrelk_internal)
