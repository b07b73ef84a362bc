"""Pickle, copy and deepcopy: every class that holds a value comes back identical, with its LaTeX
texts and descriptions, however deep or shared the value."""
import copy
import math
import pickle

import numpy as np
import pytest

import korvex as kx


@pytest.fixture(scope="module")
def m():
    class M:
        n = kx.Placeholder("n", latex=r"\nu", description="count")
        a = kx.Placeholder("a", ndim=2, description="table")
        i = kx.Element("i", n, latex=r"\iota", description="row")
        j = kx.Element("j", (1, n))
        e = kx.Element("e", a)
        x = kx.BinaryVar("x", shape=[n, n], latex="X", description="pick")
        y = kx.IntegerVar("y", shape=[n], lower_bound=0, upper_bound=a[0], description="amount")
        z = kx.ContinuousVar("z", lower_bound=-1.5, upper_bound=n)
        s = kx.SemiIntegerVar("s", lower_bound=1, upper_bound=5)
        c = kx.SemiContinuousVar("c", lower_bound=0.5, upper_bound=2.5)
    return M


def latex_sum(m):
    s = kx.sum([m.i, (m.j, m.j != m.i)], m.x[m.i, m.j])
    s.set_latex(r"\Sigma")
    return s


# Every expression and condition class, with texts of their own on some of them.
VALUES = {
    "NumberLit": lambda m: kx.NumberLit(7),
    "Placeholder": lambda m: m.n,
    "array Placeholder": lambda m: m.a,
    "Element": lambda m: m.i,
    "Element over an array": lambda m: m.e,
    "Element over a subscripted variable": lambda m: kx.Element("k", m.x[m.i]),
    "Subscript": lambda m: m.a[m.i, 0],
    "Subscript with its own LaTeX": lambda m: _with_latex(m.a[m.i], "A_i"),
    "ArrayLength": lambda m: kx.ArrayLength(m.a, 1, latex="L", description="columns"),
    "BinaryVar": lambda m: m.x,
    "IntegerVar": lambda m: m.y,
    "ContinuousVar": lambda m: m.z,
    "SemiIntegerVar": lambda m: m.s,
    "SemiContinuousVar": lambda m: m.c,
    "AbsOp": lambda m: kx.abs(m.n - 3),
    "CeilOp": lambda m: kx.ceil(m.n / 2),
    "FloorOp": lambda m: kx.floor(m.n / 2),
    "Log2Op": lambda m: kx.log2(m.n),
    "Log10Op": lambda m: kx.log10(m.n),
    "LnOp": lambda m: kx.ln(m.n),
    "AddOp": lambda m: m.z + m.y[m.i] + 1,
    "MulOp": lambda m: 2 * m.z * m.y[0],
    "ModOp": lambda m: m.n % 3,
    "MinOp": lambda m: kx.min(m.n, m.a[0, 0], 4),
    "MaxOp": lambda m: kx.max(m.n, 1.5),
    "PowOp": lambda m: m.z**2,
    "SumOp": latex_sum,
    "ProdOp": lambda m: kx.prod(m.i, m.y[m.i] + 1),
    "sum with a term of its own LaTeX": lambda m: _with_latex(m.z + 1, "W") + m.y[0],
    "AndOp": lambda m: (m.i != 0) & (m.n >= 2),
    "OrOp": lambda m: (m.i < 1) | (m.i > 2),
    "XorOp": lambda m: (m.i == 1) ^ (m.n == 2),
    "EqualOp": lambda m: m.x[m.i, m.i] == 1,
    "NotEqualOp": lambda m: m.i != m.j,
    "LessThanOp": lambda m: m.i < m.n,
    "LessThanEqualOp": lambda m: _with_latex(m.y[m.i] <= 5, "C"),
    "GreaterThanOp": lambda m: m.n > 0,
    "GreaterThanEqualOp": lambda m: m.z >= -1,
}


def _with_latex(value, latex):
    value.set_latex(latex)
    return value


def texts(value):
    """What is_same does not compare: the LaTeX forms and the descriptions (repr shows those of
    every operand)."""
    return value._repr_latex_(), repr(value), getattr(value, "description", None)


@pytest.mark.parametrize("name", VALUES)
@pytest.mark.parametrize("protocol", [2, pickle.HIGHEST_PROTOCOL])
def test_expressions_and_conditions_come_back_identical(m, name, protocol):
    value = VALUES[name](m)
    back = pickle.loads(pickle.dumps(value, protocol))
    assert type(back) is type(value)
    assert kx.is_same(back, value)
    assert texts(back) == texts(value)


@pytest.mark.parametrize("name", VALUES)
@pytest.mark.parametrize("duplicate", [copy.copy, copy.deepcopy])
def test_copies_share_the_value_but_not_the_latex_text(m, name, duplicate):
    value = VALUES[name](m)
    before = value._repr_latex_()
    twin = duplicate(value)
    assert twin is not value and type(twin) is type(value) and kx.is_same(twin, value)
    if name != "NumberLit":  # a literal has no text of its own
        twin.set_latex("T")
        assert value._repr_latex_() == before


# A replacement rebuilds sums and products without folding, so literals may stand anywhere in them.
@pytest.mark.parametrize("build, text", [
    (lambda n, x: n * 2 + x, "2 * 2 + x"),
    (lambda n, x: n + x + n, "2 + x + 2"),
    (lambda n, x: x * n * n, "x * 2 * 2"),
    (lambda n, x: (n + x) * (x + n + 1), "(2 + x) * (x + 2 + 1)"),
])
def test_replaced_values_with_literals_inside_come_back_identical(build, text):
    n, x = kx.Placeholder("n"), kx.BinaryVar("x")
    value = kx.replace(build(n, x), lambda node: 2 if isinstance(node, kx.Placeholder) else node)
    back = pickle.loads(pickle.dumps(value))
    assert (str(value), str(back)) == (text, text)
    assert kx.is_same(back, value)


@pytest.mark.parametrize("number", [float("nan"), -0.0, float("inf"), 2**63 - 1, -(2**63)])
def test_numbers_keep_their_bits(number):
    back = pickle.loads(pickle.dumps(kx.NumberLit(number))).value
    assert type(back) is type(number)
    if isinstance(number, float) and math.isnan(number):
        assert math.isnan(back)
    else:
        assert back == number and math.copysign(1, back) == math.copysign(1, number)


def test_model_objects_come_back_identical(m):
    problem = kx.Problem("assign", sense=kx.ProblemSense.MAXIMIZE)
    problem += latex_sum(m)
    problem += kx.Constraint("row", kx.sum(m.j, m.x[m.i, m.j]) == 1, forall=[(m.i, m.i != 0)])
    problem += kx.CustomPenaltyTerm("diag", kx.sum(m.i, m.x[m.i, m.i]))
    for value in [problem, problem.constraints["row"], problem.custom_penalty_terms["diag"]]:
        back = pickle.loads(pickle.dumps(value))
        assert kx.is_same(back, value)
        assert back._repr_latex_() == value._repr_latex_()
    back = pickle.loads(pickle.dumps(problem))
    assert back.name == "assign" and back.sense == kx.ProblemSense.MAXIMIZE
    assert list(back.constraints) == ["row"] and list(back.custom_penalty_terms) == ["diag"]


def test_a_copied_problem_is_filled_on_its_own(m):
    problem = kx.Problem("p")
    problem += kx.Constraint("a", m.z <= 1)
    for twin in [copy.copy(problem), copy.deepcopy(problem), pickle.loads(pickle.dumps(problem))]:
        twin += kx.Constraint("b", m.z >= 0)
        twin.sense = kx.ProblemSense.MAXIMIZE
        assert list(problem.constraints) == ["a"] and problem.sense == kx.ProblemSense.MINIMIZE


@pytest.mark.parametrize("member", [kx.DataType.FLOAT, kx.DataType.INTEGER, kx.ProblemSense.MAXIMIZE,
                                    kx.ConstraintSense.GREATER_THAN_EQUAL])
def test_enumeration_members_come_back_as_themselves(member):
    for back in [pickle.loads(pickle.dumps(member)), copy.copy(member), copy.deepcopy(member)]:
        assert type(back) is type(member) and back == member and repr(back) == repr(member)


def test_a_range_comes_back_as_a_range(m):
    for belong_to in [m.i.belong_to, m.j.belong_to]:
        for back in [pickle.loads(pickle.dumps(belong_to)), copy.copy(belong_to),
                     copy.deepcopy(belong_to)]:
            assert type(back) is kx.Range and kx.is_same(back, belong_to)
            assert repr(back) == repr(belong_to)


def test_values_that_share_subtrees_pickle_in_time_linear_in_their_nodes():
    # Sixty levels of (a + 1) * (a + 2): 2^60 nodes when expanded, about 250 distinct ones.
    x = kx.BinaryVar("x")
    a = x
    for _ in range(60):
        a = (a + 1) * (a + 2)
    data = pickle.dumps(a)
    assert len(data) < 10_000
    back = pickle.loads(data)
    assert kx.is_same(back, a)
    assert [v.name for v in kx.extract_variables(back)] == ["x"]


def test_a_value_as_deep_as_the_limit_round_trips():
    n = kx.Placeholder("n")
    deep = n
    for k in range(990):
        deep = kx.abs(deep) if k % 2 else kx.ln(deep)
    assert kx.is_same(pickle.loads(pickle.dumps(deep)), deep)


def sample_set(**metadata):
    record = kx.Record({"x": [np.array([1.0, -0.0]), np.array([0.0, 1.0])]}, [2, 1])
    evaluation = kx.Evaluation(
        energy=[1.0, 2.5], objective=[1.0, 2.0], constraint_violations={"c": [0.0, 1.0]},
        constraint_forall={"c": [[0], [1]]}, constraint_values=[{"c": [0.0, 0.0]}, {"c": [1.0, 0.0]}],
        penalty={"p": [0.0, 0.5]})
    times = kx.MeasuringTime(solve=kx.SolvingTime(solve=0.25),
                             system=kx.SystemTime(request_queue=1.0), total=1.5)
    return kx.SampleSet(record, evaluation, times, metadata=metadata)


@pytest.mark.parametrize("part", [None, "record", "evaluation", "measuring_time"])
@pytest.mark.parametrize("duplicate", [lambda v: pickle.loads(pickle.dumps(v)), copy.copy,
                                       copy.deepcopy])
def test_sample_sets_and_their_parts_come_back_equal(part, duplicate):
    value = sample_set(solver="by hand", run={"seed": 3})
    if part is not None:
        value = getattr(value, part)
    twin = duplicate(value)
    assert type(twin) is type(value) and twin is not value and twin == value
    if part is None:
        assert twin.metadata == {"solver": "by hand", "run": {"seed": 3}}
        assert math.copysign(1, twin.record.solution["x"][0][1]) == -1.0


def test_sample_set_parts_with_nan_and_sparse_samples():
    evaluation = pickle.loads(pickle.dumps(kx.Evaluation(energy=[float("nan"), -0.0])))
    assert math.isnan(evaluation.energy[0]) and math.copysign(1, evaluation.energy[1]) == -1.0
    sparse = kx.Record({"x": [(([0, 2],), [1.0, 2.0], (3,))]}, [1])
    back = pickle.loads(pickle.dumps(sparse))
    assert back.is_sparse() and back == sparse
    for timing in [kx.SolvingTime(preprocess=-0.0), kx.SystemTime(fetch_result=2.0)]:
        assert pickle.loads(pickle.dumps(timing)) == timing


@pytest.mark.parametrize("version, message", [
    (2, "this korvex reads pickles of format version 1 only; the pickle has format version 2"),
    (0, "this korvex reads pickles of format version 1 only; the pickle has format version 0"),
])
def test_a_pickle_of_another_format_version_is_refused(m, version, message):
    reconstruct, (_, kind, payload) = m.n.__reduce__()
    assert reconstruct is kx._unpickle
    with pytest.raises(ValueError) as info:
        reconstruct(version, kind, payload)
    assert str(info.value) == message


def test_the_private_form_stays_readable_as_the_public_one(m):
    # The texts travel in fields the public reader skips.
    _, (_, _, payload) = latex_sum(m).__reduce__()
    assert kx.is_same(kx.from_protobuf(payload), latex_sum(m))
    assert kx.from_protobuf(payload)._repr_latex_() != latex_sum(m)._repr_latex_()


@pytest.mark.parametrize("args, error, message", [
    ((1, "model", b"garbage"), kx.ProtobufDeserializationError,
     "failed to decode the input buffer because it did not contain a valid Protobuf message."),
    ((1, "model", "text"), ValueError, "a korvex pickle lost its bytes"),
    ((1, "Nope", {}), ValueError, "a korvex pickle names an unknown kind: Nope"),
    ((1, 7, b""), ValueError, "a korvex pickle names no kind"),
    (("1", "model", b""), ValueError,
     "this korvex reads pickles of format version 1 only; the pickle has format version unknown"),
])
def test_a_damaged_pickle_is_refused_with_a_clear_error(args, error, message):
    with pytest.raises(error) as info:
        kx._unpickle(*args)
    assert str(info.value) == message
