"""Degree analysis, extraction of variables and nodes, and structural identity of whole models."""
import pytest

import korvex as kx
from conftest import raises_exactly

DEGREE_TESTS = (kx.is_linear, kx.is_quadratic, kx.is_higher_order, kx.is_dynamic_degree)


class M:
    """Small objects shared by the tables below (values never change, so one set serves)."""
    N = kx.Placeholder("N")
    n = kx.Placeholder("n")
    a = kx.Placeholder("a")
    b = kx.Placeholder("b")
    c = kx.Placeholder("c", ndim=1)
    x = kx.BinaryVar("x")
    y = kx.BinaryVar("y")
    z = kx.BinaryVar("z")
    r = kx.Element("r", (0, 3))
    X = kx.BinaryVar("X", shape=[3])
    k = kx.Element("k", N)
    Y = kx.BinaryVar("Y", shape=[N])


def shared_tower(levels, leaf):
    """A value whose expanded tree doubles with every level while its distinct nodes grow by a few."""
    a = leaf
    for _ in range(levels):
        a = (a + 1) * (a + 2)
    return a


def deepest(leaf):
    """The deepest value the depth limit allows, built by nesting a sum in a product."""
    e = leaf
    while True:
        try:
            e = (e + 1) * M.N
        except RecursionError:
            return e


# ---- degree ---------------------------------------------------------------------------------------

@pytest.mark.parametrize("expr, expected", [
    (1, (False, False, False, False)),
    (M.N, (False, False, False, False)),
    (M.x + 1, (True, False, False, False)),
    (M.x * M.N + M.N, (True, False, False, False)),
    (M.x * M.y + M.z, (False, True, False, False)),
    (M.x ** 2, (False, True, False, False)),
    ((M.x + M.y) * (M.x + 1), (False, True, False, False)),
    (M.x * M.y * M.z, (False, False, True, False)),
    (M.x ** 3, (False, False, True, False)),
    # The maximum keeps the base's degree 2 although the power finishes with 1.
    ((M.x * M.y) ** 0.5, (False, True, False, False)),
    (M.x ** 1.5, (False, False, False, False)),
    (kx.sum(M.r, M.X[M.r]), (True, False, False, False)),
    (kx.sum(M.r, M.X[M.r] * M.X[M.r]), (False, True, False, False)),
    # A product over a literal range has end - start factors, even under a condition.
    (kx.prod(M.r, M.X[M.r]), (False, False, True, False)),
    (kx.prod((M.r, M.c[M.r] > 0), M.X[M.r]), (False, False, True, False)),
    (kx.prod(M.k, M.Y[M.k]), (False, False, False, True)),
    (M.N ** M.N, (False, False, False, True)),
    (M.N ** M.N + M.x, (False, False, False, True)),
    (kx.abs(M.N) + M.c[M.k], (False, False, False, False)),
    # No terms: the maximum is minus infinity.
    (kx.min(), (False, False, False, False)),
], ids=repr)
def test_degree(expr, expected):
    assert tuple(f(expr) for f in DEGREE_TESTS) == expected


@pytest.mark.parametrize("f", DEGREE_TESTS)
@pytest.mark.parametrize("bad", ["x", None, M.c, M.x < 1, kx.Problem("p")])
def test_degree_refuses_non_expressions(f, bad):
    error = raises_exactly(TypeError, "argument 'expr': failed to convert into expression.",
                           lambda: f(bad))
    assert str(error.__cause__) == "failed to convert into expression."


def test_degree_of_shared_and_deep_values():
    # 2 ** 60 as the degree: each distinct node is walked once.
    assert kx.is_higher_order(shared_tower(60, M.x))
    assert not kx.is_dynamic_degree(shared_tower(60, M.x))
    assert kx.is_linear(deepest(M.x))


# ---- extract_variables ----------------------------------------------------------------------------

def names(objects):
    return [(type(o).__name__, getattr(o, "name", None)) for o in objects]


def test_extract_variables_of_a_problem_lists_the_model_in_walking_order():
    n = kx.Placeholder("n")
    i = kx.Element("i", n)
    x, y, z = (kx.BinaryVar(v, shape=[n]) for v in "xyz")
    p = kx.Problem("p")
    p += kx.sum(i, x[i])
    p += kx.Constraint("c", y[i] == 1, forall=i)
    p += kx.CustomPenaltyTerm("t", z[i], forall=i)
    assert names(kx.extract_variables(p)) == [
        ("Element", "i"), ("Placeholder", "n"), ("BinaryVar", "x"), ("BinaryVar", "y"),
        ("BinaryVar", "z")]


def test_extract_variables_orders_each_kind_of_node():
    n, m, lb = kx.Placeholder("n"), kx.Placeholder("m"), kx.Placeholder("lb")
    a = kx.Placeholder("a", ndim=2)
    i = kx.Element("i", a)          # ndim 1, over a
    j = kx.Element("j", i)          # ndim 0, over i
    k = kx.Element("k", (1, m))     # over a range: start, then end
    v = kx.IntegerVar("v", shape=[n], lower_bound=lb, upper_bound=5)  # bounds are not walked
    c = kx.Placeholder("c", ndim=1)
    expr = kx.sum((k, c[k] > 0), v[j] + a.len_at(1))
    length = a.len_at(1)
    found = kx.extract_variables(expr)
    assert names(found) == [
        ("Element", "k"), ("Placeholder", "m"), ("Placeholder", "c"), ("IntegerVar", "v"),
        ("Placeholder", "n"), ("Element", "j"), ("Element", "i"), ("Placeholder", "a"),
        ("ArrayLength", None)]
    assert kx.is_same(found[-1], length)


def test_extract_variables_keeps_the_first_of_equal_variables():
    first = kx.Placeholder("a", description="first", latex="A")
    again = kx.Placeholder("a", description="again")
    wider = kx.Placeholder("a", ndim=1)
    found = kx.extract_variables(first + again + wider[0])
    assert [(v.ndim, v.description) for v in found] == [(0, "first"), (1, None)]


def test_extract_variables_of_an_array_length():
    a = kx.Placeholder("a", ndim=1)
    found = kx.extract_variables(M.x + a.len_at(0))
    assert names(found) == [("BinaryVar", "x"), ("ArrayLength", None), ("Placeholder", "a")]


@pytest.mark.parametrize("obj, expected", [
    (1, []),
    ([], []),
    (2.5, []),
    (M.x <= M.a, [("BinaryVar", "x"), ("Placeholder", "a")]),
    (kx.Constraint("c", M.Y[M.k] <= M.a, forall=M.k),
     [("BinaryVar", "Y"), ("Placeholder", "N"), ("Element", "k"), ("Placeholder", "a")]),
    (kx.CustomPenaltyTerm("t", M.x * M.b), [("BinaryVar", "x"), ("Placeholder", "b")]),
    # An element of ndim 1 is no expression: it is read as a one-item forall list.
    (kx.Element("e", kx.Placeholder("q", ndim=2)), [("Element", "e"), ("Placeholder", "q")]),
    ([(M.k, M.a > 0)], [("Element", "k"), ("Placeholder", "N"), ("Placeholder", "a")]),
], ids=repr)
def test_extract_variables_accepts_every_kind_of_model_object(obj, expected):
    assert names(kx.extract_variables(obj)) == expected


class Local:
    pass


@pytest.mark.parametrize("obj, type_name", [
    (None, "NoneType"),
    ("x", "str"),
    (M.c, "Placeholder"),
    (M.X, "BinaryVar"),
    ([M.k, M.k], "list"),
    (M.X[:], "DummyIndexedVar"),
    (kx.Range, "type"),
    (Local(), "Local"),
    (type("Inner", (), {"__qualname__": "Outer.Inner"})(), "Outer.Inner"),
], ids=repr)
def test_extraction_refuses_other_objects(obj, type_name):
    message = f"the type of obj (= {type_name}) is unsupported"
    raises_exactly(TypeError, message, lambda: kx.extract_variables(obj))
    raises_exactly(TypeError, message, lambda: kx.extract_nodes(obj, kx.Placeholder))


def test_extraction_of_shared_values_is_linear():
    tower = shared_tower(60, M.x)
    assert names(kx.extract_variables(tower)) == [("BinaryVar", "x")]
    assert kx.extract_nodes(tower, (kx.PowOp, kx.SumOp)) == []
    raises_exactly(MemoryError,
                   "extract_nodes() found more nodes than a list can hold: the value shares "
                   "subtrees that are met too many times",
                   lambda: kx.extract_nodes(tower, kx.BinaryVar))


def test_extraction_of_the_deepest_value():
    e = deepest(M.x)
    assert names(kx.extract_variables(e)) == [("BinaryVar", "x"), ("Placeholder", "N")]
    assert len(kx.extract_nodes(e, kx.BinaryVar)) == 1


# ---- extract_nodes --------------------------------------------------------------------------------

def reference_nodes(e, classes):
    """Pre-order through the public getters, for the operators the shared tower uses."""
    found = [e] if type(e) in classes else []
    for part in getattr(e, "terms", ()):
        found += reference_nodes(part, classes)
    return found


def test_extract_nodes_of_a_shared_value_repeats_every_occurrence():
    tower = shared_tower(8, M.x)
    classes = (kx.AddOp, kx.BinaryVar, kx.NumberLit)
    found = kx.extract_nodes(tower, classes)
    expected = reference_nodes(tower, classes)
    assert len(found) == len(expected) == 5 * 2 ** 8 - 4
    assert all(type(f) is type(e) and kx.is_same(f, e) for f, e in zip(found, expected))


def test_extract_nodes_reports_each_occurrence_as_a_new_object():
    found = kx.extract_nodes(M.a + M.a, kx.Placeholder)
    assert len(found) == 2 and found[0] is not found[1]
    assert all(kx.is_same(f, M.a) for f in found)


@pytest.mark.parametrize("obj, classes, expected", [
    (M.a * M.x + M.b * M.y + 123, (kx.BinaryVar, kx.Placeholder),
     [("Placeholder", "a"), ("BinaryVar", "x"), ("Placeholder", "b"), ("BinaryVar", "y")]),
    (M.a * M.x + 123, (), []),
    (M.x, object, []),
    (M.a + 1, (kx.AddOp, kx.AddOp), [("AddOp", None)]),
    (M.c[M.k], kx.Element, [("Element", "k")]),
    (kx.Element("e", (1, M.n)) + 7, (kx.Element, kx.NumberLit, kx.Placeholder),
     [("Element", "e"), ("NumberLit", None), ("Placeholder", "n"), ("NumberLit", None)]),
    (kx.sum(M.k, M.Y[M.k]), (kx.SumOp, kx.Element),
     [("SumOp", None), ("Element", "k"), ("Element", "k")]),
    (kx.sum((M.k, (M.c[M.k] > 0) & (M.a < 5)), M.Y[M.k]), (kx.AndOp, kx.GreaterThanOp, kx.Range),
     [("AndOp", None), ("GreaterThanOp", None)]),
    # A decision variable brings its shape, never its bounds.
    (kx.IntegerVar("v", shape=[M.n], lower_bound=M.a, upper_bound=M.b)[0], kx.Placeholder,
     [("Placeholder", "n")]),
    (M.c.len_at(0), (kx.ArrayLength, kx.Placeholder), [("ArrayLength", None), ("Placeholder", "c")]),
    # The containers are walked, never matched.
    (kx.Constraint("c", M.x == 1), (kx.Constraint, kx.EqualOp, kx.BinaryVar), [("BinaryVar", "x")]),
], ids=repr)
def test_extract_nodes(obj, classes, expected):
    assert names(kx.extract_nodes(obj, classes)) == expected


def test_extract_nodes_follows_an_element_through_its_set():
    i = kx.Element("i", kx.Placeholder("a", ndim=2))
    j = kx.Element("j", i)
    assert names(kx.extract_nodes(M.c[j], kx.Element)) == [("Element", "j"), ("Element", "i")]


@pytest.mark.parametrize("classes, message", [
    ("Placeholder", "2nd arg of extract_node() must be a type or tuple of types, but the given type "
                    "is str"),
    ([kx.Placeholder], "2nd arg of extract_node() must be a type or tuple of types, but the given "
                       "type is list"),
    ((kx.Placeholder, 1), "the type of obj (= int) is unsupported"),
    ((kx.Placeholder, Local()), "the type of obj (= Local) is unsupported"),
])
def test_extract_nodes_refuses_other_classes_before_reading_obj(classes, message):
    error = raises_exactly(TypeError, f"argument 'class_or_tuple': {message}",
                           lambda: kx.extract_nodes(None, classes))
    assert str(error.__cause__) == message


# ---- is_same --------------------------------------------------------------------------------------

def problem(name="p", sense=kx.ProblemSense.MINIMIZE, order=(0, 1)):
    p = kx.Problem(name, sense=sense)
    p += M.x + M.y
    parts = [kx.Constraint("one", M.x + M.y == 1), kx.Constraint("two", M.x <= M.a)]
    for k in order:
        p += parts[k]
    return p


@pytest.mark.parametrize("src, dst, expected", [
    (problem(), problem(order=(1, 0)), True),
    (problem(), problem(name="q"), False),
    (problem(), problem(sense=kx.ProblemSense.MAXIMIZE), False),
    (kx.Constraint("c", M.x <= 1), kx.Constraint("c", M.x >= 1), False),
    (kx.CustomPenaltyTerm("t", M.Y[M.k], forall=M.k), kx.CustomPenaltyTerm("t", M.Y[M.k], forall=[(M.k, M.a > 0)]), False),
    (kx.sum(M.k, M.Y[M.k]), kx.prod(M.k, M.Y[M.k]), False),
    (M.x <= 1, M.x <= 1.0, True),
    (kx.BinaryVar("v"), kx.IntegerVar("v", lower_bound=0, upper_bound=1), False),
    (M.c, kx.Placeholder("c", ndim=1, description="other"), True),
    (M.r.belong_to, kx.Element("s", (0, 3)).belong_to, True),
    (kx.BinaryVar("v", shape=[2]), kx.BinaryVar("v", shape=[2.0]), True),
], ids=repr)
def test_is_same(src, dst, expected):
    assert kx.is_same(src, dst) is expected


@pytest.mark.parametrize("src, dst, src_type, dst_type", [
    ("a", "a", "str", "str"),
    (problem(), kx.Constraint("c", M.x <= 1), "Problem", "Constraint"),
    (kx.BinaryVar("v", shape=[2]),
     kx.IntegerVar("v", shape=[2], lower_bound=0, upper_bound=1), "BinaryVar", "IntegerVar"),
    (M.x <= 1, M.x, "LessThanEqualOp", "BinaryVar"),
    (Local(), Local(), "Local", "Local"),
])
def test_is_same_refuses_objects_of_no_common_kind(src, dst, src_type, dst_type):
    raises_exactly(TypeError,
                   f"the type of src (= {src_type}) is different from the type of dst "
                   f"(= {dst_type}), or one of them is unsupported type",
                   lambda: kx.is_same(src, dst))


# ---- type names that cannot be read ---------------------------------------------------------------

def unnamed(exc):
    """An instance of a class whose `__qualname__` raises `exc`."""
    class Meta(type):
        def __getattribute__(cls, name):
            if name == "__qualname__":
                raise exc
            return super().__getattribute__(name)

    class Unnamed(metaclass=Meta):
        pass
    return Unnamed()


NAMING_CALLS = [
    (lambda w: kx.extract_nodes(1, (kx.Placeholder, w)),
     "argument 'class_or_tuple': the type of obj (= unknown type) is unsupported"),
    (lambda w: kx.extract_nodes(1, w),
     "argument 'class_or_tuple': 2nd arg of extract_node() must be a type or tuple of types, but "
     "the given type is Unnamed"),
    (lambda w: kx.extract_variables(w), "the type of obj (= Unnamed) is unsupported"),
    (lambda w: kx.is_same(w, 1),
     "the type of src (= Unnamed) is different from the type of dst (= int), or one of them is "
     "unsupported type"),
]


@pytest.mark.parametrize("call, message", NAMING_CALLS)
def test_an_unreadable_type_name_falls_back(call, message):
    raises_exactly(TypeError, message, lambda: call(unnamed(ValueError("no name"))))


@pytest.mark.parametrize("call", [c for c, _ in NAMING_CALLS])
@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit])
def test_an_interrupt_while_a_type_name_is_read_reaches_the_caller(call, exc):
    error = exc("stop")
    with pytest.raises(exc) as info:
        call(unnamed(error))
    assert info.value is error


# ---- visiting order against a walk through the public getters -------------------------------------

EXPRESSION_CLASSES = (
    kx.NumberLit, kx.Placeholder, kx.Element, kx.BinaryVar, kx.IntegerVar, kx.ContinuousVar,
    kx.SemiIntegerVar, kx.SemiContinuousVar, kx.Subscript, kx.ArrayLength, kx.AbsOp, kx.CeilOp,
    kx.FloorOp, kx.Log2Op, kx.Log10Op, kx.LnOp, kx.AddOp, kx.MulOp, kx.ModOp, kx.MinOp, kx.MaxOp,
    kx.PowOp, kx.SumOp, kx.ProdOp)
CONDITION_CLASSES = (kx.AndOp, kx.OrOp, kx.XorOp, kx.EqualOp, kx.NotEqualOp, kx.LessThanOp,
                     kx.LessThanEqualOp, kx.GreaterThanOp, kx.GreaterThanEqualOp)


def getter_walk(e):
    """Every node in pre-order, read through the getters: the order extract_nodes documents."""
    found = [e]
    parts = []
    if isinstance(e, kx.Element):
        s = e.belong_to
        parts = [s.start, s.end] if isinstance(s, kx.Range) else [s]
    elif type(e).__name__.endswith("Var"):
        parts = list(e.shape)
    elif isinstance(e, kx.Subscript):
        parts = [e.variable, *e.subscripts]
    elif isinstance(e, kx.ArrayLength):
        parts = [e.array]
    elif isinstance(e, kx.PowOp):
        parts = [e.base, e.exponent]
    elif isinstance(e, (kx.SumOp, kx.ProdOp)):
        parts = [e.index] + ([e.condition] if e.condition is not None else []) + [e.operand]
    elif hasattr(e, "operand"):
        parts = [e.operand]
    elif hasattr(e, "left"):
        parts = [e.left, e.right]
    elif hasattr(e, "terms"):
        parts = list(e.terms)
    for part in parts:
        found += getter_walk(part)
    return found


def composite_values():
    n, m = kx.Placeholder("n"), kx.Placeholder("m")
    a, b = kx.Placeholder("a", ndim=2), kx.Placeholder("b", ndim=1)
    i = kx.Element("i", a)
    j = kx.Element("j", i)
    k = kx.Element("k", (1, m))
    w = kx.Element("w", b)
    v = kx.IntegerVar("v", shape=[n, b.len_at(0)], lower_bound=m, upper_bound=9)
    y = kx.ContinuousVar("y", shape=[n], lower_bound=0, upper_bound=b[0])
    cond = ((b[w] > 0) & (m != 2)) ^ (b[w] <= n)
    return [
        kx.sum((k, m >= k), v[k, j] * y[k] + a.len_at(1) % 3),
        kx.prod((w, cond), b[w] ** 2 + kx.abs(b[w]) + kx.ln(m) + kx.max(n, kx.min(m, 1))),
        kx.sum(j, kx.sum(w, v[j, w] ** 2 * kx.floor(b[w]) + kx.ceil(n) + kx.log2(m) + kx.log10(2))),
        (v[0, 1] + y[k] <= kx.sum(w, b[w])) | (kx.SemiIntegerVar("s", lower_bound=1, upper_bound=m) > 3),
    ]


@pytest.mark.parametrize("value", composite_values(), ids=repr)
def test_extract_nodes_visits_in_the_documented_order(value):
    expected = getter_walk(value)
    found = kx.extract_nodes(value, EXPRESSION_CLASSES + CONDITION_CLASSES)
    assert [type(f) for f in found] == [type(e) for e in expected]
    assert all(kx.is_same(f, e) for f, e in zip(found, expected))
    first = {}
    for e in expected:
        if isinstance(e, (kx.Placeholder, kx.Element, kx.ArrayLength)) or type(e).__name__.endswith("Var"):
            first.setdefault((type(e), repr(e)), e)
    assert [repr(v) for v in kx.extract_variables(value)] == [repr(v) for v in first.values()]
