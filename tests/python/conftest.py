import os
import sys

# A development build puts the modules in <build>/python; point TRELK_BUILD_DIR
# at the build directory to test it instead of the installed package.
_build = os.environ.get("TRELK_BUILD_DIR")
if _build:
    sys.path.insert(0, os.path.join(os.path.abspath(_build), "python"))
