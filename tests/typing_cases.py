"""What a type checker should conclude from the stubs; checked by test_typing.py with mypy --strict.

An `assert_type` line states a conclusion; a line ending in `# type: ignore[code]` is one the
checker must refuse with that code (an ignore that silences nothing is itself an error under
--strict, so a line the checker wrongly accepts fails the check).
"""
from typing import Any, List, Optional, Union

from typing_extensions import assert_type

import korvex as kx

n = kx.Placeholder("n")
a = kx.Placeholder("a", ndim=2)
i = kx.Element("i", n)
j = kx.Element("j", (0, n))
x = kx.BinaryVar("x", shape=[n, n])
y = kx.IntegerVar("y", shape=[n], lower_bound=0, upper_bound=a[0])

# Scalar subscripts give a Subscript, a slice anywhere gives a DummyIndexedVar.
assert_type(x[i], kx.Subscript)
assert_type(x[i, 0], kx.Subscript)
assert_type(x[[i, j]], kx.Subscript)
assert_type(x[i, :], kx.DummyIndexedVar)
assert_type(x[:, j], kx.DummyIndexedVar)
assert_type(x[1:, :], kx.DummyIndexedVar)
assert_type(x[:], kx.DummyIndexedVar)
assert_type(x[i, :].sum(), kx.SumOp)
assert_type(a[i, j], kx.Subscript)
assert_type(a[i][j], kx.Subscript)
assert_type(a.len_at(0), kx.ArrayLength)

# Operators build expressions and conditions.
assert_type(x[i] == 1, kx.EqualOp)
assert_type(1 <= y[i], kx.GreaterThanEqualOp)
assert_type((x[i] <= 1) & (y[i] >= 0), kx.AndOp)
assert_type(n**2, kx.PowOp)
assert_type(n % 2, kx.ModOp)
assert_type(kx.sum([i, (j, j != i)], x[i, j]), kx.SumOp)
assert_type(kx.min(n, 1, a[0, 0]), kx.MinOp)
assert_type(kx.extract_nodes(x[i], kx.Element), List[kx.Element])
assert_type(kx.extract_nodes(x[i], (kx.Element, kx.BinaryVar)), List[Any])
assert_type(kx.DataType.FLOAT == 0, bool)

problem = kx.Problem("p", sense=kx.ProblemSense.MAXIMIZE)
problem += kx.sum(i, x[i, i])
problem += kx.Constraint("c", kx.sum(j, x[i, j]) == 1, forall=[i])
problem += kx.CustomPenaltyTerm("t", x[0, 1] * x[1, 0], forall=[(i, i != 0)])
problem.sense = kx.ProblemSense.MINIMIZE
assert_type(problem.constraints["c"].forall[0], "tuple[kx.Element, Optional[Union[kx.EqualOp, kx.NotEqualOp, kx.LessThanOp, kx.LessThanEqualOp, kx.GreaterThanOp, kx.GreaterThanEqualOp, kx.AndOp, kx.OrOp, kx.XorOp]]]")

times = kx.MeasuringTime(solve=kx.SolvingTime(solve=1.0))
times.total = 2.0
assert_type(times.solve.solve, Optional[float])

# What the checker must refuse.
problem.name = "q"  # type: ignore[misc]
x[i, :] + 1  # type: ignore[operator]
x % 2  # type: ignore[operator]
n[:]  # type: ignore[index]
kx.Problem("p", sense=1)  # type: ignore[arg-type]
kx.Constraint("c", x[0, 0] < 1)  # type: ignore[arg-type]
kx.sum(i != j, x[i, j])  # type: ignore[arg-type]
(x[i] == 1) + 1  # type: ignore[operator]


class Mine(kx.Placeholder):  # type: ignore[misc]
    pass
