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


NOISE_BOUND = "--noise must be a number from 0 to 1e15 (more noise than that rounds the unit circle away), not "


@pytest.mark.parametrize("arguments, message", [
    (["--points", "0"], "--points must be at least 1, not 0"),
    (["--points", "-5"], "--points must be at least 1, not -5"),
    (["--noise", "-1"], NOISE_BOUND + "-1.0"),
    (["--noise", "nan"], NOISE_BOUND + "nan"),
    (["--noise", "inf"], NOISE_BOUND + "inf"),
    (["--noise", "1e16"], NOISE_BOUND + "1e+16"),
    (["--noise", "1e200"], NOISE_BOUND + "1e+200"),
    (["--noise", "1e308"], NOISE_BOUND + "1e+308"),
])
def test_quickstart_refuses_arguments_that_make_no_cloud_in_one_line(tmp_path, arguments, message):
    png = tmp_path / "diagram.png"
    run = launch(tmp_path, png, arguments=arguments)
    assert run.returncode == 1
    assert run.stderr == f"quickstart.py: {message}\n"
    assert run.stdout == "" and not png.exists()


@pytest.mark.parametrize("output", ["noext", "", "folder", "folder/", "diagram.txt", "diagram.png.bak"])
def test_quickstart_refuses_an_output_without_a_picture_suffix_in_one_line(tmp_path, output):
    (tmp_path / "folder").mkdir()
    run = subprocess.run([sys.executable, os.path.join(ROOT, "examples", "quickstart.py"), "--output", output],
                         env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}, capture_output=True,
                         text=True, cwd=tmp_path)
    assert run.returncode == 1
    assert re.fullmatch(r"quickstart\.py: --output must end in a picture suffix matplotlib writes "
                        r"\((\.[a-z0-9]+, )+\.[a-z0-9]+\), not %s\n" % re.escape(repr(output)), run.stderr), run.stderr
    assert ".png, " in run.stderr and run.stdout == ""
    assert sorted(p.name for p in tmp_path.iterdir()) == ["folder"] and not any((tmp_path / "folder").iterdir())


def test_quickstart_writes_the_format_its_suffix_names(tmp_path):
    svg = tmp_path / "diagram.SVG"
    run = launch(tmp_path, svg)
    assert run.returncode == 0, run.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["diagram.SVG"]
    assert b"<svg" in svg.read_bytes()[:1000]


@pytest.mark.parametrize("arguments, verdict", [
    # The circle's bar (about 0.46) is three times the next (about 0.16).
    (["--noise", "0.3"], "The circle is the long H1 bar: born at "),
    # Bars of 1.956 and 1.653: none stands out.
    (["--noise", "10"], "No H1 bar stands out: the longest lives 1.956, the next 1.653 "),
    (["--noise", "1e15"], "No H1 bar stands out: "),
    (["--points", "3"], "No H1 bar: the points show no loop at any scale."),
])
def test_quickstart_names_the_circle_only_when_its_bar_stands_out(tmp_path, arguments, verdict):
    run = launch(tmp_path, tmp_path / "diagram.png", arguments=arguments)
    assert run.returncode == 0, run.stderr
    lines = [line for line in run.stdout.splitlines() if line.startswith(("The circle", "No H1"))]
    assert len(lines) == 1 and lines[0].startswith(verdict), run.stdout


def test_quickstart_help_gives_defaults_and_cost():
    run = subprocess.run([sys.executable, os.path.join(ROOT, "examples", "quickstart.py"), "--help"],
                         env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    text = " ".join(run.stdout.split())
    for option, default in (("--points", "300"), ("--noise", "0.05"), ("--output", "persistence_diagram.png")):
        assert re.search(r"%s \w+ [^-]*\(default: %s\)" % (option, re.escape(default)), text), (option, text)
    assert "cost grows steeply with --points" in text and "4,000 points" in text


def test_quickstart_takes_a_single_noiseless_point(tmp_path):
    run = launch(tmp_path, tmp_path / "diagram.png", arguments=["--points", "1", "--noise", "0"])
    assert run.returncode == 0, run.stderr
    assert "Classes that never die, per dimension (Betti numbers): [1]" in run.stdout
