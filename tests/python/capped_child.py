"""Runs a piece of Python in a fresh interpreter that can cap its own address
space, so that a test can make an allocation fail where it chooses.

The code runs after a prelude that imports os and resource and defines
cap_address_space(headroom_mib): it caps the address space that many MiB above
what the process maps at that moment and returns a function that lifts the cap
again. run_capped returns what the code printed.
"""
import os
import subprocess
import sys

PRELUDE = '''
import os, resource

def cap_address_space(headroom_mib):
    mapped = int(open("/proc/self/statm").read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
    limits = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (mapped + (headroom_mib << 20), limits[1]))
    return lambda: resource.setrlimit(resource.RLIMIT_AS, limits)
'''


def run_capped(code, timeout=120):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), OPENBLAS_NUM_THREADS="1")
    out = subprocess.run([sys.executable, "-c", PRELUDE + code], capture_output=True, text=True, env=env,
                         timeout=timeout)
    assert out.returncode == 0, out.stderr
    return out.stdout
