"""Constraints, custom penalty terms, forall lists and problems."""
import copy
import inspect

import pytest

import korvex as kx
from conftest import raises_exactly


@pytest.fixture
def m():
    class M:
        N = kx.Placeholder("N")
        a = kx.Placeholder("a")
        x = kx.BinaryVar("x", shape=[N, N])
        y = kx.BinaryVar("y", shape=[N])
        z = kx.BinaryVar("z")
        i = kx.Element("i", N)
        j = kx.Element("j", N)
    return M


def test_senses():
    assert kx.ConstraintSense.LESS_THAN_EQUAL == 1 and int(kx.ConstraintSense.GREATER_THAN_EQUAL) == 2
    assert repr(kx.ConstraintSense.EQUAL) == "ConstraintSense.EQUAL"
    assert repr(kx.ProblemSense.MAXIMIZE) == "ProblemSense.MAXIMIZE" and int(kx.ProblemSense.MINIMIZE) == 0
    assert kx.ProblemSense.MINIMIZE != kx.ProblemSense.MAXIMIZE
    assert (kx.ProblemSense.MINIMIZE == kx.ConstraintSense.EQUAL) is False
    with pytest.raises(TypeError):
        kx.ProblemSense.MINIMIZE < 1
    raises_exactly(TypeError, "No constructor defined", kx.ConstraintSense)


def test_constraint_members(m):
    c = kx.Constraint("c", kx.sum(m.i, m.y[m.i]) == 1)
    assert c.name == "c" and c.sense == kx.ConstraintSense.EQUAL and c.forall == []
    assert c.is_equality() and not c.is_inequality()
    d = kx.Constraint("d", kx.sum(m.i, m.x[m.i, m.j]) == 1, forall=m.j)
    ((element, condition),) = d.forall
    assert kx.is_same(element, m.j) and condition is None
    e = kx.Constraint("e", m.x[m.i, m.j] <= 2, forall=[m.i, (m.j, m.j != m.i)])
    assert [type(cond) for _, cond in e.forall] == [type(None), kx.NotEqualOp]
    g = kx.Constraint("g", m.z >= 1).expression
    assert type(g) is kx.GreaterThanEqualOp and kx.is_same(g.left, m.z) and g.right.value == 1
    flipped = kx.Constraint("f", 1 >= m.z)
    assert flipped.sense == kx.ConstraintSense.LESS_THAN_EQUAL and kx.is_same(flipped.left, m.z)
    assert flipped.is_inequality()


def test_forall_forms_are_the_same(m):
    body = m.y[m.i] <= 1
    assert kx.is_same(kx.Constraint("c", body, forall=m.i), kx.Constraint("c", body, forall=[(m.i, None)]))
    assert kx.is_same(kx.Constraint("c", m.z <= 1, forall=[]), kx.Constraint("c", m.z <= 1))
    assert kx.is_same(kx.Constraint("c", m.x[m.i, m.j] <= 1, forall=(m.i, m.j)),
                      kx.Constraint("c", m.x[m.i, m.j] <= 1, forall=[m.i, m.j]))


def test_texts(m):
    c = kx.Constraint("constraint", kx.sum(m.i, m.x[m.i, m.j]) == 1, forall=m.j)
    assert repr(c) == str(c) == (
        'Constraint(name="constraint", expression=sum(i in [0..N), x[i, j]) == 1, forall=[j])')
    d = kx.Constraint("constraint", m.x[m.i, m.j] <= 2, forall=[m.i, (m.j, m.j != m.i)])
    assert str(d) == 'Constraint(name="constraint", expression=x[i, j] <= 2, forall=[i, (j, j != i)])'
    t = kx.CustomPenaltyTerm("custom penalty term", (kx.sum(m.i, m.y[m.i]) - 1) ** 2)
    assert repr(t) == str(t) == ('CustomPenaltyTerm(name="custom penalty term", '
                                 'expression=((sum(i in [0..N), y[i]) - 1) ** 2))')
    assert str(kx.Constraint("c", m.z <= 1)) == 'Constraint(name="c", expression=z <= 1)'


@pytest.mark.parametrize("build, message", [
    (lambda m: kx.Constraint("c", m.y[m.i] <= 1),
     "Invalid forall:\nExpression contained elements not used in the forall list or any operator: i"),
    (lambda m: kx.Constraint("c", m.y[m.i] <= 1, forall=[m.i, m.j]),
     "Invalid forall:\nForall list contained elements not in expression or already associated "
     "with operators: j"),
    (lambda m: kx.Constraint("c", m.x[m.i, m.j] <= 1, forall=[m.i, kx.Element("k", 3)]),
     "Invalid forall:\nExpression contained elements not used in the forall list or any operator: "
     "j\nForall list contained elements not in expression or already associated with operators: k"),
    (lambda m: kx.Constraint("c", kx.sum(m.i, m.y[m.i]) <= 1, forall=m.i),
     "Invalid forall -- Elements in forall list are already associated with operators in the "
     "expression: i"),
    (lambda m: kx.Constraint("c", m.z < 1), "Invalid constraint -- conditional must be a valid "
     "equality or non-strict inequality (==, >=, or <= only)"),
    (lambda m: kx.Constraint("c", m.z != 1), "Invalid constraint -- conditional must be a valid "
     "equality or non-strict inequality (==, >=, or <= only)"),
    (lambda m: kx.Constraint("c", (m.z <= 1) & (m.z >= 0)), "Invalid constraint -- conditional "
     "must be a valid equality or non-strict inequality (==, >=, or <= only)"),
    (lambda m: kx.Constraint("c", m.a <= 1), "expression does not contain a decision variable"),
    (lambda m: kx.CustomPenaltyTerm("p", m.a + 1),
     "the custom penalty term does not contain a decision variable"),
    (lambda m: kx.CustomPenaltyTerm("p", m.y[m.i]),
     "Invalid forall:\nExpression contained elements not used in the forall list or any operator: i"),
])
def test_modeling_errors(m, build, message):
    raises_exactly(kx.ModelingError, message, lambda: build(m))


def test_an_element_over_an_element_brings_its_set(m):
    k = kx.Element("k", (0, m.i))
    raises_exactly(kx.ModelingError,
                   "Invalid forall:\nExpression contained elements not used in the forall list or "
                   "any operator: i",
                   lambda: kx.Constraint("c", m.y[k] <= 1, forall=k))
    kx.Constraint("c", m.y[k] <= 1, forall=[m.i, k])


@pytest.mark.parametrize("forall", [
    lambda m: [m.i, m.i],
    lambda m: [(m.i, m.j != 0), m.j],
    lambda m: "i",
    lambda m: 3,
    lambda m: [(m.i, m.j, None)],
    lambda m: [(m.i, 1)],
])
def test_bad_forall_lists(m, forall):
    error = raises_exactly(TypeError, "argument 'forall': failed to create a forall list object",
                           lambda: kx.Constraint("c", m.x[m.i, m.j] <= 1, forall=forall(m)))
    assert str(error.__cause__) == "failed to create a forall list object"


def test_argument_errors(m):
    raises_exactly(TypeError, "argument 'expression': failed to convert into a conditional expression.",
                   lambda: kx.Constraint("c", m.z))
    raises_exactly(TypeError, "argument 'expression': failed to convert into expression.",
                   lambda: kx.CustomPenaltyTerm("p", m.y))
    raises_exactly(TypeError, "argument 'name': 'int' object cannot be converted to 'str'",
                   lambda: kx.Constraint(1, m.z <= 1))
    assert str(inspect.signature(kx.Constraint)) == "(name, expression, *, forall=None)"
    assert str(inspect.signature(kx.Problem)) == "(name, *, sense=ProblemSense.MINIMIZE)"


# ---- Problem ------------------------------------------------------------------------------------

def test_problem_defaults_and_sense():
    p = kx.Problem("p")
    assert p.name == "p" and p.objective.value == 0 and p.objective.dtype == kx.DataType.INTEGER
    assert p.sense == kx.ProblemSense.MINIMIZE and p.constraints == {} and p.custom_penalty_terms == {}
    p.sense = kx.ProblemSense.MAXIMIZE
    assert int(p.sense) == 1
    raises_exactly(AttributeError, "can't delete attribute", lambda: delattr(p, "sense"))
    with pytest.raises(TypeError):
        p.sense = 0
    raises_exactly(TypeError, "argument 'sense': 'int' object cannot be converted to 'ProblemSense'",
                   lambda: kx.Problem("p", sense=1))
    assert kx.Problem("q", sense=kx.ProblemSense.MAXIMIZE).sense == kx.ProblemSense.MAXIMIZE


def test_problem_accumulates(m):
    p = kx.Problem("p")
    q = p
    p += kx.sum(m.i, m.y[m.i])
    p += kx.sum(m.i, 2 * m.y[m.i])
    assert kx.is_same(q.objective, kx.sum(m.i, 2 * m.y[m.i])) and q is p
    p += 5
    assert p.objective.value == 5
    p += kx.Constraint("b", m.z <= 1)
    p += kx.Constraint("a", m.z >= 0)
    p += kx.Constraint("b", m.z == 1)
    assert list(p.constraints) == ["a", "b"]
    assert p.constraints["b"].sense == kx.ConstraintSense.EQUAL
    p += kx.CustomPenaltyTerm("\u00e9", m.z * 2)
    p += kx.CustomPenaltyTerm("Z", m.z * 3)
    assert list(p.custom_penalty_terms) == ["Z", "\u00e9"]


@pytest.mark.parametrize("part", [lambda m: [kx.Constraint("c", m.z <= 1)], lambda m: m.y,
                                  lambda m: m.z <= 1, lambda m: "s", lambda m: m.x[:, 0]])
def test_problem_refuses_other_parts(m, part):
    p = kx.Problem("p")
    raises_exactly(TypeError, "unsupported operand type(s) for +=", lambda: p.__iadd__(part(m)))


def test_plain_addition_does_not_exist(m):
    with pytest.raises(TypeError):
        kx.Problem("p") + kx.Constraint("c", m.z <= 1)


def test_duplicated_names():
    p = kx.Problem("p")
    p += kx.Constraint("c", kx.BinaryVar("x") <= 1)
    p += kx.Constraint("d", kx.BinaryVar("x") >= 0)
    before = p.constraints
    raises_exactly(kx.ModelingError, "Duplicated name -- different variables share the same name(s): x",
                   lambda: p.__iadd__(kx.IntegerVar("x", lower_bound=0, upper_bound=1) + 0))
    raises_exactly(kx.ModelingError, "Duplicated name -- different variables share the same name(s): x",
                   lambda: p.__iadd__(kx.Constraint("e", kx.IntegerVar("x", lower_bound=0, upper_bound=1) <= 1)))
    assert list(p.constraints) == list(before) and p.objective.value == 0
    q = kx.Problem("q")
    q += kx.Constraint("c", kx.Placeholder("a") * kx.BinaryVar("y") <= 1)
    a1 = kx.Placeholder("a", ndim=1)
    raises_exactly(kx.ModelingError, "Duplicated name -- different variables share the same name(s): a",
                   lambda: q.__iadd__(kx.sum(kx.Element("i", 3), a1[kx.Element("i", 3)])))


def test_replaced_constraint_is_not_visited():
    p = kx.Problem("p")
    p += kx.Constraint("c", kx.BinaryVar("x") <= 1)
    p += kx.Constraint("c", kx.BinaryVar("x", shape=[2])[0] <= 1)
    assert list(p.constraints) == ["c"]


def _int_x():
    return kx.IntegerVar("x", lower_bound=0, upper_bound=1)


@pytest.mark.parametrize("steps", [
    # A refused part brings none of its variables: "y" of the refused "d" is not the problem's.
    [("c", lambda: kx.BinaryVar("x") <= 1, None),
     ("d", lambda: _int_x() + kx.BinaryVar("y") <= 1, "x"),
     ("e", lambda: _int_x() + kx.IntegerVar("y", lower_bound=0, upper_bound=1) <= 1, "x"),
     ("e", lambda: kx.IntegerVar("y", lower_bound=0, upper_bound=1) <= 1, None)],
    # A replaced part's variables leave with it, and the replacement's count from then on.
    [("c", lambda: kx.BinaryVar("x") <= 1, None),
     ("c", lambda: _int_x() <= 1, None),
     ("d", lambda: kx.BinaryVar("x") >= 0, "x"),
     ("d", lambda: _int_x() >= 0, None)],
    # So do the objective's.
    [("objective", lambda: kx.BinaryVar("x") + 0, None),
     ("objective", lambda: _int_x() + 0, None),
     ("c", lambda: kx.BinaryVar("x") <= 1, "x"),
     ("c", lambda: _int_x() <= 1, None)],
    # Penalty terms take part like constraints.
    [("penalty", lambda: kx.BinaryVar("x") * 2, None),
     ("c", lambda: _int_x() <= 1, "x"),
     ("penalty", lambda: _int_x() * 2, None),
     ("c", lambda: _int_x() <= 1, None)],
])
def test_the_name_check_follows_every_addition_and_replacement(steps):
    # Each addition is checked against what the problem holds at that moment.
    p = kx.Problem("p")
    for name, build, clash in steps:
        if name == "objective":
            part = build()
        elif name == "penalty":
            part = kx.CustomPenaltyTerm("t", build())
        else:
            part = kx.Constraint(name, build())
        if clash is None:
            p += part
        else:
            raises_exactly(kx.ModelingError, DUPLICATED + clash, lambda: p.__iadd__(part))


def test_a_copied_problem_checks_names_on_its_own():
    p = kx.Problem("p")
    p += kx.Constraint("c", kx.BinaryVar("x") <= 1)
    q = copy.copy(p)
    q += kx.Constraint("d", kx.BinaryVar("y") <= 1)
    p += kx.Constraint("d", kx.IntegerVar("y", lower_bound=0, upper_bound=1) <= 1)
    raises_exactly(kx.ModelingError, DUPLICATED + "y",
                   lambda: q.__iadd__(kx.Constraint("e", kx.IntegerVar("y", lower_bound=0, upper_bound=1) <= 1)))


def test_problem_identity(m):
    def build(order):
        p = kx.Problem("p")
        parts = [kx.Constraint("a", m.z <= 1), kx.Constraint("b", m.z >= 0)]
        for part in (parts if order else parts[::-1]):
            p += part
        return p
    assert kx.is_same(build(True), build(False))
    other = build(True)
    other.sense = kx.ProblemSense.MAXIMIZE
    assert not kx.is_same(build(True), other)
    assert not kx.is_same(kx.CustomPenaltyTerm("p", m.z), kx.CustomPenaltyTerm("q", m.z))


# ---- scope checks, forall reading and the name check under unusual inputs ----------------------

N = kx.Placeholder("N")
y = kx.BinaryVar("y", shape=[N])
z = kx.BinaryVar("z")
i = kx.Element("i", N)
j = kx.Element("j", N)
nan_element = kx.Element("n", (0, float("nan")))
nan_bounded = kx.ContinuousVar("w", lower_bound=float("nan"), upper_bound=1)

FORALL_ERROR = "argument 'forall': failed to create a forall list object"
DUPLICATED = "Duplicated name -- different variables share the same name(s): "


# An element over a range ending at NaN, or a variable with a NaN bound, is not structurally equal
# to itself; the scope and name checks must still recognise it as one element or variable.
@pytest.mark.parametrize("build, text", [
    (lambda: kx.Constraint("c", y[nan_element] <= 1, forall=nan_element),
     'Constraint(name="c", expression=y[n] <= 1, forall=[n])'),
    (lambda: kx.Constraint("c", y[nan_element] <= 1, forall=[(nan_element, nan_element != 0)]),
     'Constraint(name="c", expression=y[n] <= 1, forall=[(n, n != 0)])'),
    (lambda: kx.Constraint("c", kx.sum(nan_element, y[nan_element]) <= 1),
     'Constraint(name="c", expression=sum(n in [0..NaN), y[n]) <= 1)'),
    (lambda: kx.CustomPenaltyTerm("p", y[nan_element], forall=nan_element),
     'CustomPenaltyTerm(name="p", expression=y[n], forall=[n])'),
])
def test_an_element_over_a_nan_range_is_itself(build, text):
    assert str(build()) == text


def test_a_nan_element_cannot_repeat_in_a_forall_list():
    raises_exactly(TypeError, FORALL_ERROR,
                   lambda: kx.Constraint("c", y[nan_element] <= 1, forall=[nan_element, nan_element]))
    raises_exactly(kx.ModelingError,
                   "Invalid forall -- Elements in forall list are already associated with operators "
                   "in the expression: n",
                   lambda: kx.Constraint("c", kx.sum(nan_element, y[nan_element]) <= 1, forall=nan_element))


def test_a_variable_with_a_nan_bound_is_not_a_duplicate_of_itself():
    p = kx.Problem("p")
    p += kx.Constraint("c", nan_bounded <= 1)
    p += kx.Constraint("d", nan_bounded >= 0)
    p += kx.CustomPenaltyTerm("t", nan_bounded * 2)
    p += nan_bounded + 1
    assert list(p.constraints) == ["c", "d"] and list(p.custom_penalty_terms) == ["t"]
    other = kx.ContinuousVar("w", lower_bound=0, upper_bound=1)
    raises_exactly(kx.ModelingError, DUPLICATED + "w", lambda: p.__iadd__(other + 1))
    assert kx.is_same(p.objective, nan_bounded + 1) is False  # is_same keeps NaN unequal


def test_a_nan_literal_in_a_comparison_passes_the_checks():
    c = kx.Constraint("c", y[i] <= float("nan"), forall=i)
    assert str(c) == 'Constraint(name="c", expression=y[i] <= NaN, forall=[i])'


class _FailingSequence:
    """A sequence whose reading raises the given exception."""

    def __init__(self, exception):
        self.exception = exception

    def __len__(self):
        return 1

    def __getitem__(self, k):
        raise self.exception


@pytest.mark.parametrize("exception", [RuntimeError("boom"), ZeroDivisionError("z"), ValueError("v")])
def test_a_failing_sequence_is_a_malformed_forall_list(exception):
    error = raises_exactly(TypeError, FORALL_ERROR,
                           lambda: kx.Constraint("c", z <= 1, forall=_FailingSequence(exception)))
    assert str(error.__cause__) == "failed to create a forall list object"


@pytest.mark.parametrize("exception", [KeyboardInterrupt, SystemExit])
def test_an_interrupt_while_reading_forall_is_not_swallowed(exception):
    with pytest.raises(exception):
        kx.Constraint("c", z <= 1, forall=_FailingSequence(exception()))
    with pytest.raises(exception):
        kx.CustomPenaltyTerm("p", z, forall=_FailingSequence(exception()))


def _over_array(name="a"):
    """An element over a one-dimensional placeholder, summed in a constraint."""
    array = kx.Placeholder(name, ndim=1)
    k = kx.Element("k", array)
    return array, kx.Constraint("c", kx.sum(k, kx.BinaryVar("v", shape=[kx.Placeholder("M")])[k]) == 1)


# The placeholder an element runs over is a variable of the problem: another variable of its name
# clashes, whichever side of the += it comes from.
@pytest.mark.parametrize("first, second", [
    (lambda: _over_array()[1], lambda: kx.Placeholder("a") * z),
    (lambda: kx.Placeholder("a") * z, lambda: _over_array()[1]),
    (lambda: kx.CustomPenaltyTerm("t", kx.BinaryVar("a") * 2), lambda: _over_array()[1]),
])
def test_the_set_of_an_element_takes_part_in_the_name_check(first, second):
    p = kx.Problem("p")
    p += first()
    before = (p.objective, dict(p.constraints), dict(p.custom_penalty_terms))
    raises_exactly(kx.ModelingError, DUPLICATED + "a", lambda: p.__iadd__(second()))
    assert kx.is_same(p.objective, before[0])
    assert list(p.constraints) == list(before[1]) and list(p.custom_penalty_terms) == list(before[2])


def test_the_same_placeholder_as_a_set_and_as_an_operand_passes():
    array, constraint = _over_array()
    p = kx.Problem("p")
    p += constraint
    p += array[0] * z
    assert str(p.objective) == "a[0] * z"


def _chain(length):
    """Elements k0 over N and k{m} over [k{m-1}, k{m-1} + 1): each set brings the one before twice."""
    chain = [kx.Element("k0", N)]
    for m in range(1, length):
        chain.append(kx.Element("k%d" % m, (chain[-1], chain[-1] + 1)))
    return chain


def test_a_long_chain_of_element_sets_is_collected_once_per_element():
    chain = _chain(40)
    last = chain[-1]
    names = ", ".join("k%d" % m for m in range(40))
    assert str(kx.Constraint("c", y[last] <= 1, forall=chain)) == (
        'Constraint(name="c", expression=y[k39] <= 1, forall=[' + names + "])")
    with pytest.raises(kx.ModelingError) as error:
        kx.Constraint("c", y[last] <= 1, forall=last)
    head, names = str(error.value).split(": ")
    assert head == "Invalid forall:\nExpression contained elements not used in the forall list or any operator"
    assert sorted(names.split(", ")) == sorted("k%d" % m for m in range(39))
    raises_exactly(TypeError, FORALL_ERROR,
                   lambda: kx.Constraint("c", y[last] <= 1, forall=[(last, last != 0)] + chain[:-1]))


def test_a_long_chain_of_element_sets_in_a_problem():
    chain = _chain(40)
    p = kx.Problem("p")
    p += kx.sum(chain[-1], y[chain[-1]])
    p += kx.CustomPenaltyTerm("t", y[chain[-1]], forall=chain)
    p += kx.Constraint("c", y[chain[-1]] <= 1, forall=chain)
    raises_exactly(kx.ModelingError, DUPLICATED + "N",
                   lambda: p.__iadd__(kx.Placeholder("N", ndim=1)[0] * z))
    assert list(p.constraints) == ["c"] and list(p.custom_penalty_terms) == ["t"]


def _repeated(base, times):
    """An expression that holds `base` 2**times times over, built in `times` steps."""
    for _ in range(times):
        base = (base + 1) * (base + 2)
    return base


def test_a_subtree_held_many_times_over_is_checked_once():
    big = _repeated(y[i] + kx.Placeholder("b"), 60)
    assert kx.Constraint("c", big <= 1, forall=i).forall[0][1] is None
    assert kx.CustomPenaltyTerm("t", big, forall=i).name == "t"
    raises_exactly(kx.ModelingError,
                   "Invalid forall:\nExpression contained elements not used in the forall list or any "
                   "operator: i", lambda: kx.Constraint("c", big <= 1))
    raises_exactly(kx.ModelingError,
                   "Invalid forall -- Elements in forall list are already associated with operators in "
                   "the expression: i", lambda: kx.Constraint("c", kx.sum(i, big) <= 1, forall=i))
    p = kx.Problem("p")
    p += kx.sum(i, big)
    p += kx.Constraint("c", kx.sum(i, big) <= 1)
    raises_exactly(kx.ModelingError, DUPLICATED + "b",
                   lambda: p.__iadd__(kx.Constraint("d", kx.Placeholder("b", ndim=1)[0] * z <= 1)))
    raises_exactly(kx.ModelingError, DUPLICATED + "y",
                   lambda: p.__iadd__(_repeated(kx.BinaryVar("y") + 1, 60)))
    assert list(p.constraints) == ["c"]
