"""Values that hold one subtree many times over: building on them, checking, comparing them.

`_doubled(base, 60)` builds in 60 steps a value whose expanded tree has 2**60 copies of `base`;
every operation below must cost what the distinct nodes cost, so each test ends at once or never.
"""
import pytest

import korvex as kx
from conftest import raises_exactly

N = kx.Placeholder("N")
A = kx.Placeholder("A", ndim=1)
x = kx.BinaryVar("x", shape=[N])
z = kx.BinaryVar("z")
i = kx.Element("i", N)
LEVELS = 60


def _doubled(base, times=LEVELS):
    """An expression holding `base` 2**times times over, built in `times` steps."""
    for _ in range(times):
        base = (base + 1) * (base + 2)
    return base


plain = _doubled(N)  # no decision variable anywhere
with_var = _doubled(z + N)  # a decision variable deep down on every path


@pytest.mark.parametrize("build", [
    kx.abs, kx.ln, kx.log2, kx.ceil,
    lambda a: a ** 2, lambda a: 2 ** a, lambda a: a % 3, lambda a: 3 % a, lambda a: a / 2,
    lambda a: 2 / a, lambda a: kx.min(a, 1), lambda a: kx.max(1, a), lambda a: A[a],
    lambda a: x[a], lambda a: kx.Element("j", a), lambda a: kx.Element("j", (a, a + 1)),
    lambda a: kx.sum((i, i != a), x[i]), lambda a: kx.prod((i, (a <= i) & (i < 3)), x[i]),
    lambda a: kx.IntegerVar("v", lower_bound=a, upper_bound=a + 1),
])
def test_building_on_a_shared_value_without_a_variable(build):
    build(plain)


@pytest.mark.parametrize("build, message", [
    (kx.abs, "the operand of the unary op contains a decision variable"),
    (lambda a: 2 ** a, "the exponent contains a decision variable"),
    (lambda a: a ** -1, "a decision variable can be raised to only a positive power"),
    (lambda a: a % 3, "the modulo op contains a decision variable"),
    (lambda a: kx.max(1, a), "the 1-th term contains a decision variable"),
    (lambda a: kx.sum((i, a == i), x[i]), "the condition expression contains a decision variable"),
])
def test_a_variable_deep_in_a_shared_value_is_found(build, message):
    raises_exactly(kx.ModelingError, message, lambda: build(with_var))


@pytest.mark.parametrize("build, message", [
    (lambda: kx.Constraint("c", plain <= 1), "expression does not contain a decision variable"),
    (lambda: kx.CustomPenaltyTerm("t", plain),
     "the custom penalty term does not contain a decision variable"),
])
def test_a_model_part_over_a_shared_value_without_a_variable(build, message):
    raises_exactly(kx.ModelingError, message, build)


@pytest.mark.parametrize("build", [
    lambda: kx.Constraint("c", plain <= with_var),  # the variable only on the right
    lambda: kx.Constraint("c", with_var == plain),
    lambda: kx.CustomPenaltyTerm("t", plain * with_var),
])
def test_a_model_part_over_a_shared_value_with_a_variable(build):
    part = build()
    p = kx.Problem("p")
    p += part
    p += plain + with_var


# ---- two values built apart, each holding its subtrees many times over ---------------------------

def _twins(base):
    """Two equal values built separately from `base()`, sharing no node."""
    return _doubled(base()), _doubled(base())


@pytest.mark.parametrize("base, same", [
    (lambda: N, True),
    (lambda: z + N, True),
    (lambda: x[i] * A[i], True),
    (lambda: kx.sum((i, i != N), x[i]), True),
    (lambda: N + float("nan"), False),  # NaN is unequal to itself
])
def test_comparing_values_built_apart(base, same):
    left, right = _twins(base)
    assert kx.is_same(left, right) is same
    assert kx.is_same(left <= 1, right <= 1) is same


def test_values_that_differ_only_deep_down_are_told_apart():
    right = _doubled(A[i])
    assert kx.is_same(_doubled(A[i]), right)
    marked = A[i]
    marked.set_latex("a")  # LaTeX takes part inside subscripts, and the hash does not see it
    assert not kx.is_same(_doubled(marked), right)
    assert not kx.is_same(_doubled(N), _doubled(kx.Placeholder("M")))


def test_model_parts_over_values_built_apart():
    left, right = _twins(lambda: z + x[i])
    c, d = kx.Constraint("c", left <= 1, forall=i), kx.Constraint("c", right <= 1, forall=i)
    assert kx.is_same(c, d)
    t, u = kx.CustomPenaltyTerm("t", left, forall=i), kx.CustomPenaltyTerm("t", right, forall=i)
    assert kx.is_same(t, u)
    p, q = kx.Problem("p"), kx.Problem("p")
    for problem, side, constraint, term in ((p, left, c, t), (q, right, d, u)):
        problem += side
        problem += constraint
        problem += term
        problem += kx.Constraint("e", side >= 0, forall=i)
    assert kx.is_same(p, q)


def test_variables_with_bounds_built_apart_are_one_variable():
    nan = float("nan")
    bound = lambda: kx.ContinuousVar("w", lower_bound=_doubled(N + nan), upper_bound=_doubled(N))
    first, second = bound(), bound()
    p = kx.Problem("p")
    p += kx.Constraint("c", first <= 1)
    p += kx.Constraint("d", second >= 0)  # the same variable: a NaN bound matches itself here
    other = kx.ContinuousVar("w", lower_bound=_doubled(N + nan), upper_bound=_doubled(N) + 1)
    raises_exactly(kx.ModelingError,
                   "Duplicated name -- different variables share the same name(s): w",
                   lambda: p.__iadd__(kx.Constraint("e", other >= 0)))
