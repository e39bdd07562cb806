"""The quick start of the README runs, shows the circle's H1 bar and writes the
plot when matplotlib is there (and says it skipped it otherwise)."""
import os
import re
import subprocess
import sys

import pytest


ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def launch(tmp_path, output, extra_path=(), arguments=()):
    """Runs the quick start in tmp_path with this interpreter's module path."""
    env = {**os.environ, "PYTHONPATH": os.pathsep.join([*extra_path, *sys.path])}
    return subprocess.run([sys.executable, os.path.join(ROOT, "examples", "quickstart.py"), "--output", str(output),
                           *arguments], env=env, capture_output=True, text=True, cwd=tmp_path)


def run_quickstart(tmp_path, extra_path=()):
    png = tmp_path / "diagram.png"
    run = launch(tmp_path, png, extra_path)
    assert run.returncode == 0, run.stderr
    out = run.stdout
    assert "dim       birth      death   lifetime" in out
    bar = re.search(r"long H1 bar: born at ([\d.]+), dies at ([\d.]+) \(lifetime ([\d.]+); next longest ([\d.]+)\)",
                    out)
    assert bar and float(bar.group(3)) > 1.0 and float(bar.group(4)) < 0.1
    return out, png


def test_quickstart_writes_the_plot(tmp_path):
    out, png = run_quickstart(tmp_path)
    assert f"Wrote the persistence diagram to {png}" in out
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_quickstart_without_matplotlib_skips_the_plot(tmp_path):
    blocker = tmp_path / "blocked"
    (blocker / "matplotlib").mkdir(parents=True)
    (blocker / "matplotlib" / "__init__.py").write_text("raise ImportError('matplotlib blocked by the test')\n")
    out, png = run_quickstart(tmp_path, extra_path=[str(blocker)])
    assert "matplotlib is not installed: skipped the plot" in out
    assert not png.exists()


def test_quickstart_reports_an_unwritable_output_in_one_line(tmp_path):
    missing = tmp_path / "no such folder" / "diagram.png"
    run = launch(tmp_path, missing)
    assert run.returncode == 1
    assert run.stderr == f"quickstart.py: cannot write {missing}: No such file or directory\n"


@pytest.mark.parametrize("arguments, message", [
    (["--points", "0"], "--points must be at least 1, not 0"),
    (["--points", "-5"], "--points must be at least 1, not -5"),
    (["--noise", "-1"], "--noise must be a finite number of at least 0, not -1.0"),
    (["--noise", "nan"], "--noise must be a finite number of at least 0, not nan"),
    (["--noise", "inf"], "--noise must be a finite number of at least 0, not inf"),
])
def test_quickstart_refuses_arguments_that_make_no_cloud_in_one_line(tmp_path, arguments, message):
    png = tmp_path / "diagram.png"
    run = launch(tmp_path, png, arguments=arguments)
    assert run.returncode == 1
    assert run.stderr == f"quickstart.py: {message}\n"
    assert run.stdout == "" and not png.exists()


def test_quickstart_takes_a_single_noiseless_point(tmp_path):
    run = launch(tmp_path, tmp_path / "diagram.png", arguments=["--points", "1", "--noise", "0"])
    assert run.returncode == 0, run.stderr
    assert "Classes that never die, per dimension (Betti numbers): [1]" in run.stdout
