"""The LaTeX texts render in real engines: the strict web renderer that notebooks use and a TeX
engine. Each engine runs once over the whole corpus, which also holds one text that must fail, so
that a harness which reports nothing cannot pass."""
import json
import os
import pathlib
import random
import re
import shutil
import subprocess

import pytest

import korvex as kx

BROKEN = r"\left( x"  # an unclosed \left: every engine refuses it

# Texts that the LaTeX form writes as it is meant to and that still cannot render: a name stands in
# math mode unescaped (so that x_1 reads as x with index 1), and a subscript then adds a second
# index to it.
KNOWN_FAILURES = ["x_1[i]"]


def custom(obj, text):
    obj.set_latex(text)
    return obj


def expressions():
    N, a, b, c = kx.Placeholder("N"), kx.Placeholder("a"), kx.Placeholder("b"), kx.Placeholder("c")
    V, P = kx.Placeholder("V", ndim=1), kx.Placeholder("P", ndim=2)
    i, j, k = kx.Element("i", N), kx.Element("j", N), kx.Element("k", V)
    e = kx.Element("e", P)
    x = kx.BinaryVar("x", shape=[N])
    u, v = kx.BinaryVar("u_1"), kx.BinaryVar("v")
    y = kx.BinaryVar("y", shape=[N, N])
    return [
        kx.NumberLit(-1), kx.NumberLit(-0.0), kx.NumberLit(2.5), kx.NumberLit(1e21),
        kx.NumberLit(float("inf")), kx.NumberLit(float("-inf")), kx.NumberLit(float("nan")),
        a, custom(kx.Placeholder("a"), r"\alpha") + 1, custom(kx.Placeholder("A", ndim=1), "A")[i],
        i, custom(kx.Element("i", N), r"\iota"), u, x[i], P[i, j], e[0], x[kx.Placeholder("s", ndim=1)[i]],
        custom(x[i], r"\hat{x}") * 2, P.len_at(1), P[i].len_at(0), e.len_at(0),
        P.len_at(0, latex=r"\ell") + 1,
        kx.abs(a + 1), kx.ceil(a * b), kx.floor(a ** 2), kx.ln(a + 1), kx.log10(a), kx.log2(a % 2),
        kx.ln(kx.abs(a)), kx.ln(kx.sum(i, P[i, i])),
        (u + 1) ** 2, c ** (a + b), (a ** b) ** c, a ** (b ** c), a ** -1, kx.abs(a) ** 2,
        kx.ln(a) ** 2, P.len_at(0) ** 2, kx.max(a, b) ** 2, (-2) ** a,
        x[i] ** 2, custom(kx.Element("t", N), r"\ast_{0}") ** 2,
        a % 3, u * (a % 3), (a % b) % c,
        u - 2, u - 2 * v, -u, (-u + v) * a, u - (v + a), -2.5 * u, u + custom(-2 * v, "S"),
        u / a, kx.max(a, kx.min(b, 1)),
        kx.sum(i, x[i]), kx.sum((i, i != 1), x[i]), kx.sum(k, x[k]), kx.prod((k, k != 1), x[k]),
        kx.sum([i, j], y[i, j]), kx.sum(i, x[i] + 1), kx.sum(kx.Element("t", 10), u),
        kx.sum(kx.Element("t", (a + 1, b * c)), u), kx.sum(kx.Element("t", e), u),
        kx.sum((kx.Element("t", P[i]), kx.Element("t", P[i]) != 0), u), y[:, i].sum(),
        kx.sum(i, x[i]) ** 2, kx.prod((i, (i != 1) & (i < 5) | (i > 7)), x[i]),
        kx.BinaryVar("x_1", shape=[N])[i],  # a known failure, see KNOWN_FAILURES
        u == 1, u != 1, u < a, u <= a + 1, u > 0, u >= -1,
        ((u == 1) & (a < b)) | (a > 0), (u == 1) ^ (a > 0), custom(u == 1, r"u \equiv 1"),
    ]


def model_objects():
    n = kx.Placeholder("n")
    lo = kx.Placeholder("lo", ndim=1)
    W = kx.Placeholder("W", ndim=2)
    e, f = kx.Element("e", n), kx.Element("f", n)
    g = custom(kx.Element("g", W), r"\gamma")
    x = kx.BinaryVar("x", shape=[n], description="chosen # $ % & _ { } \\ ^ ~ for real")
    z = kx.IntegerVar("z", shape=[n, n], lower_bound=custom(kx.Placeholder("l"), r"\ell"),
                      upper_bound=n ** 2, description="a 50% share")
    r = kx.ContinuousVar("r", lower_bound=-1.5, upper_bound=2, description="cost in % & more")
    si = kx.SemiIntegerVar("si", shape=[n], lower_bound=lo, upper_bound=custom(lo[0], "U"))
    sc = kx.SemiContinuousVar("sc", lower_bound=0, upper_bound=lo[1])
    w = kx.BinaryVar("w", shape=[100])
    t1 = kx.Element("t1", (n ** 2, custom(kx.Placeholder("m"), "m")))
    t2, t3 = kx.Element("t2", lo), kx.Element("t3", g)
    t4, t5 = kx.Element("t4", custom(W[0], "R")), custom(kx.Element("t5", n), r"\tau")
    constraints = [
        kx.Constraint("plain", x[e] <= 1, forall=e),
        kx.Constraint("with condition", x[e] + x[f] <= 1, forall=[e, (f, f != e)]),
        kx.Constraint("custom condition", x[e] <= 1, forall=(e, custom(e != 0, r"e \ne 0"))),
        kx.Constraint("range ends", w[t1] <= 1, forall=t1),
        kx.Constraint("placeholder set", w[t2] <= 1, forall=t2),
        kx.Constraint("element set", w[t3] <= 1, forall=[g, t3]),
        kx.Constraint("subscript set", w[t4] <= 1, forall=(t4, t4 != 1)),
        kx.Constraint("custom element", w[t5] <= 1, forall=t5),
        kx.Constraint("a#b $5 50% A&B x_1 {set} a\\b x^2 ~home", z[0, 0] + si[0] + sc >= r),
    ]
    terms = [
        kx.CustomPenaltyTerm("square", (kx.sum(e, x[e]) - 1) ** 2),
        kx.CustomPenaltyTerm("custom", custom((x[0] - 1) ** 2, "Q")),
        kx.CustomPenaltyTerm("per element", x[e] * x[f], forall=[e, (f, f != e)]),
    ]
    problem = kx.Problem("plan_A & #1", sense=kx.ProblemSense.MAXIMIZE)
    problem += kx.sum(e, x[e]) + z[0, 1] + r + si[1] + sc
    for part in constraints + terms:
        problem += part
    return constraints + terms + [problem, kx.Problem("empty")]


def random_expressions(count, seed=20261213):
    """Expressions and conditions built by random steps from a fixed seed: combinations that the
    lists above do not spell out (the same texts on every run)."""
    N, a, b = kx.Placeholder("N"), kx.Placeholder("a"), custom(kx.Placeholder("b"), r"\beta")
    A = kx.Placeholder("A", ndim=1)
    i = kx.Element("i", N)
    x = kx.BinaryVar("x", shape=[N])
    leaves = [a, b, A[i], x[i], kx.BinaryVar("u"), i, A.len_at(0), kx.NumberLit(-1),
              kx.NumberLit(2.5), kx.NumberLit(-0.0), kx.NumberLit(3), kx.NumberLit(-7)]
    steps = [
        lambda p, q: p + q, lambda p, q: p - q, lambda p, q: p * q, lambda p, q: p / q,
        lambda p, q: p ** q, lambda p, q: p % q, lambda p, q: -p, lambda p, q: kx.abs(p),
        lambda p, q: kx.ceil(p), lambda p, q: kx.floor(p), lambda p, q: kx.ln(p),
        lambda p, q: kx.log2(p), lambda p, q: kx.log10(p), lambda p, q: kx.min(p, q),
        lambda p, q: kx.max(p, q), lambda p, q: kx.sum(i, p), lambda p, q: kx.prod((i, i != q), p),
        lambda p, q: custom(p + q, r"\heartsuit"),
    ]
    rng = random.Random(seed)
    made = []
    while len(made) < count:
        e = rng.choice(leaves)
        for _ in range(rng.randint(1, 7)):
            q = rng.choice(leaves)
            step = rng.choice(steps)
            try:
                e = step(q, e) if rng.random() < 0.3 else step(e, q)
            except (kx.ModelingError, ZeroDivisionError, TypeError, AttributeError):
                continue  # a step the model refuses, or a literal without set_latex
        if not hasattr(e, "_repr_latex_"):
            continue
        try:
            e = rng.choice([lambda: e, lambda: e <= q, lambda: (e != 1) | (q > e)])()
        except (kx.ModelingError, TypeError):
            pass
        made.append(e)
    return made


def corpus():
    """(label, formula) pairs: the formula is what a notebook typesets, the text of `_repr_latex_`
    without the display-math delimiters that the notebook itself strips."""
    texts = []
    for obj in expressions() + model_objects() + random_expressions(150):
        text = obj._repr_latex_()
        if text.startswith("$$") and text.endswith("$$"):
            text = text[2:-2]
        texts.append((str(obj) if not isinstance(obj, kx.Problem) else "problem " + obj.name, text))
    texts.append(("the broken sentinel", BROKEN))
    return texts


def assert_only_the_sentinel_fails(texts, errors):
    failed = {label: error for (label, _), error in zip(texts, errors) if error}
    assert list(failed) == KNOWN_FAILURES + ["the broken sentinel"], json.dumps(failed, indent=1)


KATEX_SCRIPT = r"""
const katex = require(process.argv[1]);
const texts = JSON.parse(require('fs').readFileSync(0, 'utf8'));
const errors = texts.map((text) => {
  try {
    katex.renderToString(text, {displayMode: true, throwOnError: true});
    return null;
  } catch (error) {
    return String(error.message);
  }
});
process.stdout.write(JSON.stringify(errors));
"""


def katex_engine():
    """The node runtime and the module of the `katex` command (Debian's package)."""
    command, node = shutil.which("katex"), shutil.which("node") or shutil.which("nodejs")
    if command is None or node is None:
        pytest.skip("KaTeX is not installed (Debian package katex, which brings nodejs)")
    module = pathlib.Path(command).resolve().parent  # .../nodejs/katex/cli.js -> .../katex
    return node, module


def test_katex_renders_every_text(tmp_path):
    node, module = katex_engine()
    texts = corpus()
    env = dict(os.environ)
    # A node that is not Debian's own does not look in Debian's folder of node modules.
    env["NODE_PATH"] = os.pathsep.join(filter(None, [str(module.parent), env.get("NODE_PATH")]))
    done = subprocess.run([node, "-e", KATEX_SCRIPT, str(module)], input=json.dumps([t for _, t in texts]),
                          capture_output=True, text=True, env=env, timeout=120, check=False)
    assert done.returncode == 0, done.stderr
    assert_only_the_sentinel_fails(texts, json.loads(done.stdout))


def test_pdflatex_renders_every_text(tmp_path):
    pdflatex = shutil.which("pdflatex")
    if pdflatex is None:
        pytest.skip("pdflatex is not installed (Debian package texlive-latex-base)")
    texts = corpus()
    lines = ["\\documentclass{article}", "\\usepackage{amsmath}", "\\begin{document}"]
    spans = []
    for _, text in texts:
        lines.append("\\[")
        first = len(lines) + 1
        lines.extend(text.split("\n"))
        spans.append((first, len(lines)))
        lines.append("\\]")
    lines.append("\\end{document}")
    (tmp_path / "corpus.tex").write_text("\n".join(lines) + "\n", encoding="utf-8")
    subprocess.run([pdflatex, "-interaction=nonstopmode", "-no-shell-escape", "corpus.tex"],
                   cwd=tmp_path, capture_output=True, timeout=120, check=False)
    log = (tmp_path / "corpus.log").read_text(encoding="utf-8", errors="replace")
    errors = [None] * len(texts)
    # Each error is "! message" followed, a few lines on, by "l.<line> <context>".
    for match in re.finditer(r"^! (.*?)$.*?^l\.(\d+) ", log, re.MULTILINE | re.DOTALL):
        line = int(match.group(2))
        index = next((n for n, (first, last) in enumerate(spans) if first <= line <= last + 1), None)
        assert index is not None, f"an error outside every text: {match.group(0)}"
        errors[index] = errors[index] or match.group(1)
    assert "Missing character" not in log
    assert_only_the_sentinel_fails(texts, errors)
    assert (tmp_path / "corpus.pdf").exists()
