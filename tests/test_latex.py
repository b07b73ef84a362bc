"""The LaTeX form: node texts, custom texts, rows of constraints and penalty terms, problems."""
import threading

import pytest

import korvex as kx
from conftest import raises_exactly

N = kx.Placeholder("N")
a, b, c = kx.Placeholder("a"), kx.Placeholder("b"), kx.Placeholder("c")
V = kx.Placeholder("V", ndim=1)
P = kx.Placeholder("P", ndim=2)
i, j = kx.Element("i", N), kx.Element("j", N)
k = kx.Element("k", V)
x = kx.BinaryVar("x", shape=[N])
u, v, w = kx.BinaryVar("u"), kx.BinaryVar("v"), kx.BinaryVar("w")


def custom(obj, text):
    obj.set_latex(text)
    return obj


def body(obj):
    """The formula of an object's `_repr_latex_`, checking the display-math wrapping."""
    text = obj._repr_latex_()
    assert text.startswith("$$\\displaystyle ") and text.endswith("$$"), text
    return text[len("$$\\displaystyle "):-2]


@pytest.mark.parametrize("value, text", [
    (-1, "(-1)"),
    (3, "3"),
    (2.0, "2"),
    (-2.5, "(-2.5)"),
    (-0.0, "(-0)"),
    (1e21, "1" + "0" * 21),
    (float("inf"), "inf"),
    (float("-inf"), "(-inf)"),
    (-9223372036854775808, "(-9223372036854775808)"),
])
def test_number_literal_is_its_form_alone(value, text):
    assert kx.NumberLit(value)._repr_latex_() == text


@pytest.mark.parametrize("make, text", [
    # leaves, and where a custom text stands for them
    (lambda: custom(kx.Placeholder("a"), r"\alpha"), r"\alpha"),
    (lambda: custom(kx.Placeholder("a"), r"\alpha") + 1, r"\alpha + 1"),
    (lambda: custom(kx.Placeholder("A", ndim=1), r"\alpha")[i], "A_{i}"),
    (lambda: x[custom(kx.Element("i", N), r"\iota")], r"x_{\iota}"),
    (lambda: custom(kx.BinaryVar("y", shape=[N]), r"\psi")[i], "y_{i}"),
    (lambda: custom(kx.BinaryVar("y"), r"\psi") * 2, r"2 \cdot \psi"),
    (lambda: custom(x[i], "X") + 1, "X + 1"),
    (lambda: P[i][j], "P_{i, j}"),
    (lambda: kx.Element("e", P)[0], "e_{0}"),
    (lambda: custom(kx.Element("e", P), r"\epsilon")[0], r"\epsilon_{0}"),
    (lambda: x[kx.Placeholder("s", ndim=1)[i]], "x_{s_{i}}"),
    # array lengths: the array by its own rule, a custom text of its own
    (lambda: P.len_at(1), r"\mathrm{len}\left(P, 1\right)"),
    (lambda: custom(kx.Placeholder("P", ndim=2), r"\Pi").len_at(1), r"\mathrm{len}\left(P, 1\right)"),
    (lambda: P[i].len_at(0), r"\mathrm{len}\left(P_{i}, 0\right)"),
    (lambda: kx.Element("e", P).len_at(0), r"\mathrm{len}\left(e, 0\right)"),
    (lambda: P.len_at(0, latex="n") + 1, "n + 1"),
    # unary operations: abs, ceil and floor enclose their operand, the logarithms follow the rule
    (lambda: kx.abs(a + 1), r"\left| a + 1 \right|"),
    (lambda: kx.ceil(a * b), r"\left\lceil a \cdot b \right\rceil"),
    (lambda: kx.floor(a ** 2), r"\left\lfloor a^{2} \right\rfloor"),
    (lambda: kx.ln(a + 1), r"\ln \left(a + 1\right)"),
    (lambda: kx.log10(a), r"\log_{10} a"),
    (lambda: kx.log2(a * b), r"\log_{2} \left(a \cdot b\right)"),
    (lambda: kx.ln(a % 2), r"\ln \left(a \bmod 2\right)"),
    (lambda: kx.ln(a ** 2), r"\ln \left(a^{2}\right)"),
    (lambda: kx.ln(kx.sum(i, P[i, i])), r"\ln \left(\sum_{i = 0}^{N - 1} P_{i, i}\right)"),
    (lambda: kx.ln(kx.abs(a)), r"\ln \left| a \right|"),
    # powers: the exponent is never parenthesised, the base by the rule
    (lambda: (u + 1) ** 2, r"\left(u + 1\right)^{2}"),
    (lambda: c ** (a + b), "c^{a + b}"),
    (lambda: (a ** b) ** c, r"\left(a^{b}\right)^{c}"),
    (lambda: a ** (b ** c), "a^{b^{c}}"),
    (lambda: (u * v) ** 2, r"\left(u \cdot v\right)^{2}"),
    (lambda: kx.sum(i, x[i]) ** 2, r"\left(\sum_{i = 0}^{N - 1} x_{i}\right)^{2}"),
    (lambda: a ** -1, "a^{(-1)}"),
    (lambda: u ** 2 * v, r"u^{2} \cdot v"),
    # modulo
    (lambda: a % 3, r"a \bmod 3"),
    (lambda: u * (a % 3), r"u \cdot \left(a \bmod 3\right)"),
    (lambda: (a % b) % c, r"\left(a \bmod b\right) \bmod c"),
    # additions with the sign rule, multiplications with the dropped -1
    (lambda: u - 2, "u - 2"),
    (lambda: u - 2 * v, r"u - 2 \cdot v"),
    (lambda: u - v, "u - v"),
    (lambda: u - 2.5 * v * w, r"u - 2.5 \cdot v \cdot w"),
    (lambda: -u, "- u"),
    (lambda: -u + v, "- u + v"),
    (lambda: (-u + v) * w, r"\left(- u + v\right) \cdot w"),
    (lambda: u - (v + w), r"u - \left(v + w\right)"),
    (lambda: -2.5 * u, r"(-2.5) \cdot u"),
    (lambda: -u * v, r"- u \cdot v"),
    (lambda: 2 * u * v, r"2 \cdot u \cdot v"),
    (lambda: u + custom(-2 * v, "S"), "u + S"),
    (lambda: u + custom(a + b, "T"), "u + T"),
    # min, max
    (lambda: kx.max(a, kx.min(b, 1)), r"\max\left(a, \min\left(b, 1\right)\right)"),
    (lambda: kx.min(a + 1, b * c), r"\min\left(a + 1, b \cdot c\right)"),
])
def test_expression_forms(make, text):
    assert body(make()) == text


@pytest.mark.parametrize("make, text", [
    (lambda: kx.sum(i, x[i]), r"\sum_{i = 0}^{N - 1} x_{i}"),
    (lambda: kx.sum((i, i != 1), x[i]), r"\sum_{\substack{i = 0\\i \neq 1}}^{N - 1} x_{i}"),
    (lambda: kx.sum(k, x[k]), r"\sum_{k \in V} x_{k}"),
    (lambda: kx.prod((k, k != 1), x[k]), r"\prod_{\substack{k \in V\\k \neq 1}} x_{k}"),
    (lambda: kx.sum([i, j], P[i, j]), r"\sum_{i = 0}^{N - 1} \sum_{j = 0}^{N - 1} P_{i, j}"),
    (lambda: kx.sum(i, x[i] + 1), r"\sum_{i = 0}^{N - 1} \left(x_{i} + 1\right)"),
    (lambda: kx.sum(i, 2 * x[i]), r"\sum_{i = 0}^{N - 1} 2 \cdot x_{i}"),
    # the last member folds a literal end and is written under a neutral entry
    (lambda: kx.sum(kx.Element("t", 10), x[0]), r"\sum_{t = 0}^{9} x_{0}"),
    (lambda: kx.sum(kx.Element("t", (1, N + 1)), x[0]), r"\sum_{t = 1}^{N} x_{0}"),
    (lambda: kx.sum(kx.Element("t", (a + 1, b * c)), x[0]),
     r"\sum_{t = \left(a + 1\right)}^{b \cdot c - 1} x_{0}"),
    (lambda: kx.sum(kx.Element("t", custom(kx.Placeholder("M"), r"\mu")), x[0]),
     r"\sum_{t = 0}^{\mu - 1} x_{0}"),
    # the index by its custom text; the set by name (a subscript by its LaTeX form)
    (lambda: kx.sum(custom(kx.Element("t", N), r"\tau"), x[0]), r"\sum_{\tau = 0}^{N - 1} x_{0}"),
    (lambda: kx.sum(kx.Element("t", custom(kx.Placeholder("W", ndim=1), r"\Omega")), x[0]),
     r"\sum_{t \in W} x_{0}"),
    (lambda: kx.sum(kx.Element("t", kx.Element("e", P)), x[0]), r"\sum_{t \in e} x_{0}"),
    (lambda: kx.sum(kx.Element("t", P[i]), x[0]), r"\sum_{t \in P_{i}} x_{0}"),
    (lambda: kx.sum(kx.Element("t", custom(P[i], "R")), x[0]), r"\sum_{t \in R} x_{0}"),
    (lambda: kx.BinaryVar("y", shape=[N, N])[:, i].sum(),
     r"\sum_{\ast_{0} = 0}^{N - 1} y_{\ast_{0}, i}"),
    # a condition under a reduction is written by its form, never by its custom text
    (lambda: kx.sum((i, custom(i != 1, "C")), x[i]),
     r"\sum_{\substack{i = 0\\i \neq 1}}^{N - 1} x_{i}"),
])
def test_reduction_forms(make, text):
    assert body(make()) == text


@pytest.mark.parametrize("make, text", [
    (lambda: u == 1, "u = 1"),
    (lambda: u != 1, r"u \neq 1"),
    (lambda: u < a, "u < a"),
    (lambda: u <= a + 1, r"u \leq a + 1"),
    (lambda: u > 0, "u > 0"),
    (lambda: u >= -1, r"u \geq (-1)"),
    (lambda: ((u == 1) & (a < b)) | (a > 0), r"u = 1 \land a < b \lor a > 0"),
    (lambda: (u == 1) & ((a < b) | (a > 0)), r"u = 1 \land a < b \lor a > 0"),
    (lambda: (u == 1) ^ (a > 0), r"u = 1 \oplus a > 0"),
    (lambda: custom(u == 1, "C"), "C"),
    (lambda: custom(u == 1, "C") & (a > 0), r"u = 1 \land a > 0"),
    (lambda: custom((u == 1) & (a > 0), "D"), "D"),
    (lambda: custom(kx.Placeholder("a"), r"\alpha") <= 2, r"\alpha \leq 2"),
])
def test_condition_forms(make, text):
    assert body(make()) == text


# One object of every expression class and every condition class.
EXPRESSIONS = [
    lambda: kx.Placeholder("a"), lambda: kx.Element("e", 3), lambda: kx.BinaryVar("b"),
    lambda: kx.IntegerVar("n", lower_bound=0, upper_bound=3),
    lambda: kx.ContinuousVar("r", lower_bound=0, upper_bound=3),
    lambda: kx.SemiIntegerVar("s", lower_bound=0, upper_bound=3),
    lambda: kx.SemiContinuousVar("t", lower_bound=0, upper_bound=3), lambda: P[0],
    lambda: P.len_at(0), lambda: kx.abs(a), lambda: kx.ceil(a), lambda: kx.floor(a),
    lambda: kx.log2(a), lambda: kx.log10(a), lambda: kx.ln(a), lambda: a + b, lambda: a * b,
    lambda: a % b, lambda: kx.min(a, b), lambda: kx.max(a, b), lambda: a ** b,
    lambda: kx.sum(i, a), lambda: kx.prod(i, a),
]
CONDITIONS = [
    lambda: (a == 1) & (b == 1), lambda: (a == 1) | (b == 1), lambda: (a == 1) ^ (b == 1),
    lambda: a == 1, lambda: a != 1, lambda: a < 1, lambda: a <= 1, lambda: a > 1, lambda: a >= 1,
]


@pytest.mark.parametrize("make", EXPRESSIONS + CONDITIONS)
def test_set_latex_replaces_and_none_restores(make):
    obj = make()
    default = obj._repr_latex_()
    assert obj.set_latex(r"\heartsuit") is None
    assert obj._repr_latex_() == r"$$\displaystyle \heartsuit$$"
    obj.set_latex(None)
    assert obj._repr_latex_() == default
    obj.set_latex("L")
    obj.set_latex()
    assert obj._repr_latex_() == default


def test_number_literal_has_no_set_latex():
    assert not hasattr(kx.NumberLit(1), "set_latex")
    assert kx.NumberLit.__dict__["_repr_latex_"].__doc__


@pytest.mark.parametrize("make", EXPRESSIONS + CONDITIONS)
def test_a_failed_set_latex_changes_nothing(make):
    obj = make()
    obj.set_latex("keep")
    raises_exactly(TypeError, "argument 'latex': 'int' object cannot be converted to 'str'",
                   lambda: obj.set_latex(1))
    assert obj._repr_latex_() == r"$$\displaystyle keep$$"


def test_set_latex_changes_only_its_own_object():
    y = kx.BinaryVar("y")
    total = y + 1
    constraint = kx.Constraint("c", total <= 2)
    held = kx.CustomPenaltyTerm("t", total)
    alias = total
    operand = (total ** 2).base
    total.set_latex("T")
    assert alias._repr_latex_() == r"$$\displaystyle T$$"  # the same Python object
    assert body(y + 1) == "y + 1"
    assert body(operand) == "y + 1"
    assert r"\displaystyle y + 1 \leq 2" in constraint._repr_latex_()
    assert r"\displaystyle y + 1 & " in held._repr_latex_()
    y.set_latex("Y")
    assert body(total + 2) == "T + 2"
    assert body(constraint.left) == "y + 1"
    assert body(y ** 2) == "Y^{2}"


def test_set_latex_and_repr_latex_are_documented():
    for cls in (kx.Placeholder, kx.AddOp, kx.EqualOp, kx.AndOp):
        assert "LaTeX" in cls.set_latex.__doc__ and "default" in cls.set_latex.__doc__
        assert "LaTeX" in cls._repr_latex_.__doc__
    for cls in (kx.Constraint, kx.CustomPenaltyTerm, kx.Problem):
        assert "LaTeX" in cls._repr_latex_.__doc__


def array(row):
    return "\\begin{array}{cccc}\n" + row + "\n\\end{array}"


RANGE_N = r"\left\{0,\ldots,N - 1\right\}"
W = kx.Placeholder("W", ndim=2)
R = custom(W[0], "R")


G = custom(kx.Element("g", W), r"\gamma")


@pytest.mark.parametrize("items, forall", [
    ([i], r"\forall i \in " + RANGE_N),
    ([(i, i != 0)], r"\forall i \in \left\{i \in " + RANGE_N + r" \mid i \neq 0 \right\}"),
    ([(i, custom(i != 0, r"i \ne 0"))],
     r"\forall i \in \left\{i \in " + RANGE_N + r" \mid i \ne 0 \right\}"),
    ([custom(kx.Element("i", N), r"\iota")], r"\forall \iota \in " + RANGE_N),
    ([kx.Element("i", 10)], r"\forall i \in \left\{0,\ldots,9\right\}"),
    # range ends by their custom text or through the nested entry
    ([kx.Element("i", (custom(kx.Placeholder("s"), r"\sigma"), a ** 2))],
     r"\forall i \in \left\{\sigma,\ldots,a^{2} - 1\right\}"),
    ([kx.Element("i", (a ** 2, custom(kx.Placeholder("e"), r"\eta")))],
     r"\forall i \in \left\{\left(a^{2}\right),\ldots,\eta - 1\right\}"),
    # arrays by their custom text or their own form
    ([kx.Element("i", V)], r"\forall i \in V"),
    ([kx.Element("i", custom(kx.Placeholder("V", ndim=1), r"\mathcal{V}"))],
     r"\forall i \in \mathcal{V}"),
    ([G, kx.Element("i", G)], r"\forall \gamma \in W \forall i \in \gamma"),
    ([kx.Element("i", W[0])], r"\forall i \in W_{0}"),
    ([(kx.Element("i", R), kx.Element("i", R) != 1)],
     r"\forall i \in \left\{i \in R \mid i \neq 1 \right\}"),
])
def test_forall_entries(items, forall):
    y = kx.BinaryVar("y", shape=[100])
    last = items[-1][0] if isinstance(items[-1], tuple) else items[-1]
    constraint = kx.Constraint("c", y[last] <= 1, forall=items)
    assert constraint._repr_latex_() == array(
        r" & \text{c} & \displaystyle y_{" + body(last) + r"} \leq 1 & " + forall + r" \\")


def test_constraint_row_joins_its_forall_entries():
    constraint = kx.Constraint("one per pair", x[i] + x[j] <= custom(kx.Placeholder("m"), "m_0"),
                               forall=[i, (j, j != i)])
    assert constraint._repr_latex_() == array(
        r" & \text{one per pair} & \displaystyle x_{i} + x_{j} \leq m_0 & \forall i \in " + RANGE_N
        + r" \forall j \in \left\{j \in " + RANGE_N + r" \mid j \neq i \right\} \\")


def test_constraint_row_rebuilds_its_comparison():
    # The comparison's own custom text is not kept by the constraint; its sides' texts are.
    condition = custom(custom(kx.BinaryVar("u"), r"\upsilon") >= 1, "lost")
    assert kx.Constraint("c", condition)._repr_latex_() == array(
        r" & \text{c} & \displaystyle \upsilon \geq 1 &  \\")
    assert kx.Constraint("c", 1 >= u)._repr_latex_() == array(
        r" & \text{c} & \displaystyle u \leq 1 &  \\")


@pytest.mark.parametrize("expression, text", [
    (lambda: (u - 1) ** 2, r"\left(\left(u - 1\right)^{2}\right)"),
    (lambda: u + 2 * v, r"u + 2 \cdot v"),
    (lambda: custom((u - 1) ** 2, "Q"), "Q"),
    (lambda: kx.sum(i, x[i]), r"\sum_{i = 0}^{N - 1} x_{i}"),
])
def test_penalty_rows_use_the_nested_entry(expression, text):
    term = kx.CustomPenaltyTerm("p", expression())
    assert term._repr_latex_() == array(r" & \text{p} & \displaystyle " + text + r" &  \\")


@pytest.mark.parametrize("name, escaped", [
    ("a#b", r"a\#b"), ("$5", r"\$5"), ("50%", r"50\%"), ("A&B", r"A\&B"), ("x_1", r"x\_1"),
    ("{set}", r"\{set\}"), ("a\\b", r"a\textbackslash{}b"), ("x^2", r"x\textasciicircum{}2"),
    ("~home", r"\textasciitilde{}home"), ("plain name, é", "plain name, é"),
    ("#$%&_{}\\^~", r"\#\$\%\&\_\{\}\textbackslash{}\textasciicircum{}\textasciitilde{}"),
])
def test_names_are_escaped_inside_text(name, escaped):
    assert kx.Constraint(name, u <= 1)._repr_latex_() == array(
        r" & \text{" + escaped + r"} & \displaystyle u \leq 1 &  \\")
    assert kx.CustomPenaltyTerm(name, u)._repr_latex_() == array(
        r" & \text{" + escaped + r"} & \displaystyle u &  \\")
    assert kx.Problem(name)._repr_latex_().startswith(
        "\\begin{array}{cccc}\n\\text{Problem:} & \\text{" + escaped + "} & & \\\\\n")


EMPTY_PROBLEM = (
    "\\begin{array}{cccc}\n"
    "\\text{Problem:} & \\text{empty} & & \\\\\n"
    "& & \\min \\quad \\displaystyle 0 & \\\\\n"
    "\n\n\n\n\n\n\n\n"
    "\\end{array}"
)


def test_empty_problem_writes_the_empty_lines():
    assert kx.Problem("empty")._repr_latex_() == EMPTY_PROBLEM


def full_problem():
    """A problem with every part: both block kinds, all five variable kinds, bounds of every
    kind, descriptions with characters that LaTeX reads as commands."""
    n = kx.Placeholder("n")
    lo = kx.Placeholder("lo", ndim=1)
    e = kx.Element("e", n)
    xb = kx.BinaryVar("x", shape=[n], description="chosen")
    big_b = kx.BinaryVar("B")  # upper case sorts before lower case: byte-wise order
    z = kx.IntegerVar("z", shape=[n, n], lower_bound=custom(kx.Placeholder("l"), r"\ell"),
                      upper_bound=n ** 2)
    r = kx.ContinuousVar("r", lower_bound=-1.5, upper_bound=2, description="cost in % & more")
    si = kx.SemiIntegerVar("si", shape=[n], lower_bound=lo, upper_bound=custom(lo[0], "U"))
    sc = kx.SemiContinuousVar("sc", lower_bound=0, upper_bound=lo[1])
    p = kx.Problem("plan_A", sense=kx.ProblemSense.MAXIMIZE)
    p += kx.sum(e, xb[e]) + big_b + r
    p += kx.Constraint("b", xb[e] + z[e, e] <= 1, forall=e)
    p += kx.Constraint("a", si[0] + sc >= big_b)
    p += kx.Constraint("A", kx.sum(e, xb[e]) == 1)  # x again: listed once
    p += kx.CustomPenaltyTerm("q", (xb[0] - 1) ** 2)
    p += kx.CustomPenaltyTerm("Q", xb[1])
    return p


def test_problem_layout():
    range_n = r"\left\{0,\ldots,n - 1\right\}"
    assert full_problem()._repr_latex_() == "\n".join([
        "\\begin{array}{cccc}",
        r"\text{Problem:} & \text{plan\_A} & & \\",
        r"& & \max \quad \displaystyle \sum_{e = 0}^{n - 1} x_{e} + B + r & \\",
        r"\text{s.t.} & & & \\"
        r" & \text{A} & \displaystyle \sum_{e = 0}^{n - 1} x_{e} = 1 &  \\"
        r" & \text{a} & \displaystyle si_{0} + sc \geq B &  \\"
        r" & \text{b} & \displaystyle x_{e} + z_{e, e} \leq 1 & \forall e \in " + range_n + r" \\",
        r"\text{penalty terms} & & & \\"
        r" & \text{Q} & \displaystyle x_{1} &  \\"
        r" & \text{q} & \displaystyle \left(\left(x_{0} - 1\right)^{2}\right) &  \\",
        r"\text{{where}} & & & \\",
        r"& B & 0\text{-dim binary variable}\\& x & 1\text{-dim binary variable}& \text{chosen}\\",
        r"& z & 2\text{-dim integer variable}\\ & & \text{lower bound: }\ell & \\"
        r" & & \text{upper bound: }n^{2} & \\",
        r"& r & 0\text{-dim continuous variable}& \text{cost in \% \& more}\\"
        r" & & \text{lower bound: }(-1.5) & \\ & & \text{upper bound: }2 & \\",
        r"& si & 1\text{-dim semi-integer variable}\\ & & \text{lower bound: }lo & \\"
        r" & & \text{upper bound: }U & \\",
        r"& sc & 0\text{-dim semi-continuous variable}\\ & & \text{lower bound: }0 & \\"
        r" & & \text{upper bound: }lo_{1} & \\",
        "\\end{array}",
    ])


def test_problem_lists_variables_by_dimensions_then_name_once_each():
    n = kx.Placeholder("n")
    e = kx.Element("e", n)
    # Equal but for the description: one variable, shown as first met.
    y, y_again = kx.BinaryVar("y", description="first"), kx.BinaryVar("y", description="second")
    z, a1, big_c = kx.BinaryVar("z", shape=[n, n]), kx.BinaryVar("a", shape=[n]), kx.BinaryVar("C")
    p = kx.Problem("order")
    p += kx.sum(e, z[e, e] + a1[e]) + y + big_c
    p += kx.Constraint("c", y_again + a1[0] <= 1)
    assert p._repr_latex_().split("\n")[6] == (
        r"& C & 0\text{-dim binary variable}\\& y & 0\text{-dim binary variable}& \text{first}\\"
        r"& a & 1\text{-dim binary variable}\\& z & 2\text{-dim binary variable}\\")


def test_problem_objective_and_variables_with_custom_texts():
    y = kx.BinaryVar("y", latex=r"\psi", description=r"a_b \& c")
    p = kx.Problem("p")
    p += custom(y ** 2 + 3, "F")
    text = p._repr_latex_()
    assert r"\min \quad \displaystyle F & \\" in text
    assert r"& y & 0\text{-dim binary variable}& \text{a\_b \textbackslash{}\& c}\\" in text


def test_problem_variable_search_enters_shared_subtrees_once():
    # 2**60 paths through a few hundred distinct nodes: the texts are custom ones, and the search
    # for the variables must not follow every path.
    e = kx.BinaryVar("y") + 1
    for _ in range(60):
        e = (e + 1) * (e + 2)
    p = kx.Problem("shared")
    p += custom(e, "E")
    p += kx.Constraint("c", custom(e + 0.5, "G") <= 1)
    p += kx.CustomPenaltyTerm("t", custom(e * 2, "H"))
    text = p._repr_latex_()
    assert r"\displaystyle E" in text and r"\displaystyle G \leq 1" in text
    assert r"\displaystyle H" in text
    assert r"& y & 0\text{-dim binary variable}\\" in text


def test_wide_expressions_and_problems():
    many = [kx.BinaryVar(f"v{n}") for n in range(20000)]
    total = sum(many[1:], many[0]) - 3
    assert total._repr_latex_() == (
        "$$\\displaystyle " + " + ".join(f"v{n}" for n in range(20000)) + " - 3$$")
    p = kx.Problem("wide")
    for n in range(0, 20000, 100):
        p += kx.Constraint(f"c{n:05d}", many[n] <= 1)
    p += total
    text = p._repr_latex_()
    assert text.count(r"\text{c") == 200 and text.count("-dim binary variable") == 20000
    assert text.index(r"\text{c00000}") < text.index(r"\text{c19900}")


def chain(step, start, levels):
    e = start
    for _ in range(levels):
        e = step(e)
    return e


# Chains as deep as the model allows (1,000 levels).
DEEP = {
    "min": lambda: chain(lambda e: kx.min(e, a), a, 998),
    "abs": lambda: chain(kx.abs, a, 998),
    "ln": lambda: chain(lambda e: kx.ln(e + 1), a, 497),
    "pow": lambda: chain(lambda e: e ** 2, a, 998),
    "add and mul": lambda: chain(lambda e: (e + a) * b, a, 497),
    "mod": lambda: chain(lambda e: e % 3, a, 998),
    "sum": lambda: chain(lambda e: kx.sum(kx.Element("t", N), e), a, 998),
    "condition": lambda: chain(lambda c: (c & (b == 1)) | (a == 0), a == 1, 495),
    "subscripts": lambda: chain(lambda e: V[e], a, 998),
}


def test_deep_trees_print_on_a_small_thread_stack():
    # A thread's stack of 256 KiB holds the printer's walk of the deepest trees. The trees are
    # built and dropped on the main thread: only printing is under test here.
    objects = {name: make() for name, make in DEEP.items()}
    deep_u = objects["add and mul"] * u
    objects["constraint"] = kx.Constraint("c", deep_u <= 1)
    objects["penalty"] = kx.CustomPenaltyTerm("t", deep_u)
    objects["problem"] = kx.Problem("deep")
    objects["problem"] += deep_u
    texts, errors = {}, []

    def work():
        try:
            for name, obj in objects.items():
                texts[name] = (str(obj), repr(obj), obj._repr_latex_())
        except BaseException as error:  # reported on the main thread
            errors.append(error)

    previous = threading.stack_size(256 * 1024)
    try:
        worker = threading.Thread(target=work)
        worker.start()
        worker.join()
    finally:
        threading.stack_size(previous)
    assert errors == []
    assert texts["abs"][2] == "$$\\displaystyle " + "\\left| " * 998 + "a" + " \\right|" * 998 + "$$"
    assert texts["pow"][0] == "(" * 997 + "a ** 2" + ") ** 2" * 997
    assert texts["subscripts"][2].startswith("$$\\displaystyle V_{V_{V_{")
    assert r"\text{{where}}" in texts["problem"][2]
