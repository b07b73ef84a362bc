"""A star import gives a type checker every public name of the module (the stubs keep no copy of
the module's __all__); checked by test_typing.py with mypy --strict."""
from typing_extensions import assert_type

from korvex import *  # noqa: F403

n = Placeholder("n")
x = BinaryVar("x", shape=[n])
i = Element("i", n)
assert_type(sum(i, x[i]), SumOp)
assert_type(is_same(x, x), bool)
assert_type(Constraint("c", x[i] <= 1, forall=i), Constraint)
assert_type(DataType.INTEGER, DataType)
