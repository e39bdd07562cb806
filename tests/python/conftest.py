import os
import shutil
import subprocess
import sys

import pytest

# A development build puts the modules in <build>/python; point TRELK_BUILD_DIR
# at the build directory to test it instead of the installed package.
_build = os.environ.get("TRELK_BUILD_DIR")
if _build:
    sys.path.insert(0, os.path.join(os.path.abspath(_build), "python"))


def _dynamic_symbols(path):
    nm = shutil.which("nm")
    assert nm, "nm (binutils) is required by the export checks"
    out = subprocess.run([nm, "-D", "--defined-only", "-C", path], capture_output=True, text=True, check=True)
    names = set()
    for line in out.stdout.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3:
            # Functions returning library strings carry an ABI tag after their name.
            names.add(parts[2].split("(", 1)[0].replace("[abi:cxx11]", ""))
    return names


@pytest.fixture(scope="session")
def exported_symbols():
    """exported_symbols(module) -> set of demangled names (no parameter lists) the
    module's shared library defines in its dynamic symbol table (ABI tags removed)."""
    cache = {}

    def lookup(module):
        if module.__file__ not in cache:
            cache[module.__file__] = _dynamic_symbols(module.__file__)
        return cache[module.__file__]

    return lookup
