"""Each module exports its entry point and its native interface as dynamic symbols."""
import pytest

import pytrelk_internal
import trelk_extras


@pytest.mark.parametrize("module", [pytrelk_internal, trelk_extras], ids=lambda m: m.__name__)
def test_entry_point_is_exported(module, exported_symbols):
    assert f"PyInit_{module.__name__}" in exported_symbols(module)
