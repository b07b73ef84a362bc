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
