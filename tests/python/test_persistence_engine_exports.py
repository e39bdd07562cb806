"""The persistence records and the cohomology engine are part of the native
interface of pytrelk_internal (and only of it)."""
import pytrelk_internal
import trelk_extras

ENGINE_SYMBOLS = (
    "trelk::persistence::computeExactCohomologyZ2Fast",
    "trelk::persistence::bettiNumbersFromPairs",
    "trelk::persistence::validatePersistenceOptions",
)


def test_engine_symbols_are_exported(exported_symbols):
    names = exported_symbols(pytrelk_internal)
    for symbol in ENGINE_SYMBOLS:
        assert symbol in names


def test_engine_symbols_stay_out_of_the_analytics_module(exported_symbols):
    names = exported_symbols(trelk_extras)
    for symbol in ENGINE_SYMBOLS:
        assert symbol not in names
