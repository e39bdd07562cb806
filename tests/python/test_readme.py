"""Every Python example of the README runs as written, on its own or after the
blocks it says it continues, leaves no file behind in the folder it runs in,
and the results its comments state hold."""
import ast
import io
import math
import os
import pickle
import re
import subprocess
import sys
import tokenize

import pytest


ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FENCE = re.compile(r"^```python\n(.*?)^```$", re.S | re.M)


def readme_blocks():
    """(prose before the block, first line number, code) for each ```python block."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    blocks, end = [], 0
    for match in FENCE.finditer(text):
        line = text.count("\n", 0, match.start(1)) + 1
        blocks.append((text[end:match.start()], line, match.group(1)))
        end = match.end()
    return blocks


def chains():
    """The blocks grouped into runs: a block whose prose says it continues
    ("Continuing the example above") joins the run before it."""
    runs = []
    for prose, line, code in readme_blocks():
        if runs and re.search(r"\bcontinu", prose, re.I):
            runs[-1].append((line, code))
        else:
            runs.append([(line, code)])
    return runs


def stated_value(comment):
    """The value a comment states, as its longest prefix up to a colon (or the
    whole comment) that is a Python literal (inf allowed); None otherwise."""
    text = comment.lstrip("#").strip()
    cuts = [i for i, c in enumerate(text) if c == ":"] + [len(text)]
    for cut in cuts:
        try:
            return (eval(text[:cut], {"__builtins__": {}, "inf": math.inf}),)  # noqa: S307 - our own README
        except Exception:
            continue
    return None


def instrument(code, first_line):
    """The block with each top-level expression whose comment (on its last line
    or the line after it) states a value recorded as (README line, value,
    stated value)."""
    lines = code.splitlines()
    comments = {}
    for token in tokenize.generate_tokens(io.StringIO(code).readline):
        if token.type == tokenize.COMMENT:
            comments[token.start[0]] = token.string
    edits = []
    for node in ast.parse(code).body:
        if not isinstance(node, ast.Expr):
            continue
        end = node.end_lineno
        comment = comments.get(end)
        if comment is None and end < len(lines) and lines[end].lstrip().startswith("#"):
            comment = comments.get(end + 1)
        stated = stated_value(comment) if comment else None
        if stated is None:
            continue
        edits.append((node, stated[0]))
    expected = []
    for node, value in reversed(edits):  # bottom up: earlier positions stay valid
        start, end = node.lineno - 1, node.end_lineno - 1
        head = lines[start][:node.col_offset]
        tail = lines[end][node.end_col_offset:]
        segment = ast.get_source_segment(code, node)
        slot = len(edits) - 1 - len(expected)
        replacement = f"{head}__readme_seen[{slot}] = ({segment}){tail}".splitlines() or [""]
        lines[start:end + 1] = replacement
        expected.append((first_line + node.lineno - 1, value))
    return "\n".join(lines) + "\n", list(reversed(expected))


def run_chain(chain, tmp_path):
    script, stated = [], []
    for line, code in chain:
        instrumented, expected = instrument(code, line)
        offset = len(stated)
        # Slots are numbered per block; shift them into one list for the chain.
        instrumented = re.sub(r"__readme_seen\[(\d+)\]", lambda m: f"__readme_seen[{int(m.group(1)) + offset}]",
                              instrumented)
        script.append(instrumented)
        stated += expected
    values = tmp_path.parent / (tmp_path.name + ".values")
    source = (f"__readme_seen = [None] * {len(stated)}\n" + "\n".join(script) +
              f"import pickle as __pickle\n__pickle.dump(__readme_seen, open({str(values)!r}, 'wb'))\n")
    env = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}
    run = subprocess.run([sys.executable, "-c", source], cwd=tmp_path, env=env, capture_output=True, text=True,
                         timeout=120)
    assert run.returncode == 0, f"README block at line {chain[0][0]} fails:\n{run.stderr}"
    with open(values, "rb") as f:
        seen = pickle.load(f)
    return run, list(zip(stated, seen))


CHAINS = chains()


@pytest.mark.parametrize("chain", CHAINS, ids=[f"line {chain[0][0]}" for chain in CHAINS])
def test_readme_example_runs_and_its_stated_results_hold(chain, tmp_path):
    run, checks = run_chain(chain, tmp_path)
    for (line, stated), value in checks:
        assert value == stated, f"README line {line}: {value!r}, the comment says {stated!r}"
    assert list(tmp_path.iterdir()) == [], "the example left files in the folder it ran in"


def test_readme_examples_check_what_they_claim():
    # The blocks hold at least the update_persistence, morphism and file
    # results as checkable comments; a README edit that drops them all (or a
    # parser that stops seeing them) would leave the test above checking
    # nothing.
    stated = [value for chain in CHAINS for line, code in chain for _, value in instrument(code, line)[1]]
    assert [(0.0, 1.0, 0), (0.0, 1.0, 0), (0.0, math.inf, 0), (1.0, math.inf, 1)] in stated
    assert (1.0, 2.0, 1) in stated and b"payload" in stated and len(stated) >= 10


def test_the_anomaly_example_reports_and_alerts(tmp_path):
    chain = next(chain for chain in CHAINS if any("detect_all_anomalies" in code for _, code in chain))
    run, _ = run_chain(chain, tmp_path)
    counts = dict(re.findall(r"^  (Betti changes|Drift points|Market anomalies|Regime changes): (\d+)$",
                             run.stdout, re.M))
    assert len(counts) == 4 and int(counts["Betti changes"]) > 0 and int(counts["Market anomalies"]) > 0
    assert int(counts["Regime changes"]) > 0
    alerts = run.stderr.splitlines()
    assert len(alerts) == 4 and all(line.startswith("[trelk::anomaly] ") for line in alerts), run.stderr
