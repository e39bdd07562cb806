"""Each module exports its native interface as ordinary dynamic symbols."""
import shutil
import subprocess

import pytest

import pytrelk_internal
import trelk_extras

# Demangled names (without parameter lists) that must be defined and exported.
EXPORTS = {
    "pytrelk_internal": [
        "PyInit_pytrelk_internal",
    ],
    "trelk_extras": [
        "PyInit_trelk_extras",
    ],
}


def _dynamic_symbols(path):
    nm = shutil.which("nm")
    assert nm, "nm (binutils) is required by the export checks"
    out = subprocess.run([nm, "-D", "--defined-only", "-C", path], capture_output=True, text=True, check=True)
    names = set()
    for line in out.stdout.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3:
            names.add(parts[2].split("(", 1)[0])
    return names


@pytest.mark.parametrize("module", [pytrelk_internal, trelk_extras], ids=lambda m: m.__name__)
def test_native_interface_is_exported(module):
    symbols = _dynamic_symbols(module.__file__)
    missing = [name for name in EXPORTS[module.__name__] if name not in symbols]
    assert not missing
