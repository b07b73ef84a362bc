"""replace: an expression rebuilt through a callable."""
import pytest

import korvex as kx
from conftest import raises_exactly
from test_analysis import M, deepest, shared_tower


def identity(node):
    return node


def when(test, replacement):
    """A replacer that gives `replacement` for the nodes `test` accepts, and the node otherwise."""
    return lambda node: replacement if test(node) else node


def is_node(expected):
    return lambda node: type(node) is type(expected) and kx.is_same(node, expected)


class Recorder:
    """A replacer that records what it is given, then answers through `answer`."""

    def __init__(self, answer=identity):
        self.seen = []
        self.answer = answer

    def __call__(self, node):
        self.seen.append(node)
        return self.answer(node)


def raise_for(cls, exc):
    def replacer(node):
        if type(node) is cls:
            raise exc
        return node
    return replacer


# ---- what replaces what ---------------------------------------------------------------------------

def test_a_leaf_becomes_what_the_replacer_returns():
    result = kx.replace(M.a, when(is_node(M.a), M.x))
    assert type(result) is kx.BinaryVar and kx.is_same(result, M.x)
    # A rebuilt sum neither folds literals nor flattens.
    assert repr(kx.replace(M.a + 1, when(is_node(M.a), 2.5))) == "NumberLit(value=2.5) + NumberLit(value=1)"
    nested = kx.replace(M.a + 1, when(is_node(M.a), M.x + M.y))
    assert [type(t) for t in nested.terms] == [kx.AddOp, kx.NumberLit]


def test_a_changed_inner_node_replaces_its_subtree_and_hides_its_parts():
    ph = kx.Placeholder("ph", ndim=2)
    elt = kx.Placeholder("elt", ndim=1)
    x = kx.BinaryVar("x", shape=[3, 3])

    def to_x(node):
        if type(node) is kx.Subscript and kx.is_same(node.variable, ph):
            return x[node.subscripts[0], node.subscripts[1]]
        return node

    record = Recorder(to_x)
    result = kx.replace(ph[123, 456] + elt[123], record)
    assert kx.is_same(result, x[123, 456] + elt[123])
    # The placeholder subscript is not entered; the element subscript is rebuilt from its parts.
    assert [type(n).__name__ for n in record.seen] == [
        "AddOp", "Subscript", "Subscript", "Placeholder", "NumberLit"]
    assert kx.is_same(record.seen[3], elt)


def test_the_replacer_is_called_in_pre_order_on_every_part():
    s = kx.sum((M.k, (M.c[M.k] > 0) | (M.a < 1)), M.Y[M.k] * M.b)
    record = Recorder()
    assert kx.is_same(kx.replace(s, record), s)
    assert [type(n).__name__ for n in record.seen] == [
        "SumOp", "Element", "OrOp", "GreaterThanOp", "Subscript", "Placeholder", "NumberLit",
        "LessThanOp", "Placeholder", "NumberLit", "MulOp", "Subscript", "BinaryVar", "Placeholder"]


@pytest.mark.parametrize("replacer", [
    raise_for(kx.AddOp, ValueError("no")),
    when(lambda node: type(node) is kx.AddOp, "not an expression"),
    when(lambda node: type(node) is kx.AddOp, M.x <= 1),
    when(lambda node: type(node) is kx.AddOp, M.c),
], ids=["raises", "str", "condition", "array"])
def test_a_failed_answer_for_an_inner_node_is_discarded(replacer):
    result = kx.replace(M.a + M.b, lambda node: M.x if is_node(M.a)(node) else replacer(node))
    assert kx.is_same(result, M.x + M.b)


def test_a_failed_answer_for_a_condition_is_discarded():
    s = kx.sum((M.k, M.c[M.k] > 0), M.Y[M.k])
    result = kx.replace(s, lambda n: 1 / 0 if type(n) is kx.GreaterThanOp else identity(n))
    assert kx.is_same(result, s)
    other = kx.replace(s, when(lambda n: type(n) is kx.GreaterThanOp, M.c[M.k] < 0))
    assert kx.is_same(other, kx.sum((M.k, M.c[M.k] < 0), M.Y[M.k]))
    assert kx.is_same(kx.replace(s, when(is_node(M.c), kx.Placeholder("d", ndim=1))),
                      kx.sum((M.k, kx.Placeholder("d", ndim=1)[M.k] > 0), M.Y[M.k]))


@pytest.mark.parametrize("exc", [KeyboardInterrupt, SystemExit, MemoryError, GeneratorExit])
@pytest.mark.parametrize("cls, expr", [
    (kx.AddOp, M.a + M.b),
    (kx.GreaterThanOp, kx.sum((M.k, M.c[M.k] > 0), M.Y[M.k])),
])
def test_interrupts_and_exits_raised_on_inner_nodes_reach_the_caller(exc, cls, expr):
    error = exc("stop")
    with pytest.raises(exc) as info:
        kx.replace(expr, raise_for(cls, error))
    assert info.value is error


@pytest.mark.parametrize("exc", [ValueError("leaf"), KeyboardInterrupt("leaf")])
def test_a_failure_on_a_leaf_reaches_the_caller(exc):
    with pytest.raises(type(exc)) as info:
        kx.replace(M.a + M.b, raise_for(kx.Placeholder, exc))
    assert info.value is exc


# ---- LaTeX texts ----------------------------------------------------------------------------------

def test_rebuilt_nodes_lose_their_latex_and_leaves_keep_theirs():
    s = M.c[M.k]
    s.set_latex("c_k")
    result = kx.replace(s + 1, identity)
    # Subscripts compare their LaTeX texts: the rebuilt one has none.
    assert not kx.is_same(result.terms[0], s) and kx.is_same(result.terms[0], M.c[M.k])
    p = kx.Placeholder("p", latex="P")
    assert "latex='P'" in repr(kx.replace(p + 1, identity))


def test_an_array_length_over_an_unchanged_array_is_kept_whole():
    length = M.c.len_at(0, latex="L", description="length")
    kept = kx.replace(length + 1, identity).terms[0]
    assert kept.description == "length"
    d = kx.Placeholder("d", ndim=1)
    changed = kx.replace(length + 1, when(is_node(M.c), d)).terms[0]
    assert kx.is_same(changed, d.len_at(0)) and changed.description is None


# ---- sharing and depth ----------------------------------------------------------------------------

def test_each_distinct_node_is_replaced_once():
    record = Recorder()
    kx.replace(M.a + M.a, record)
    assert [type(n).__name__ for n in record.seen] == ["AddOp", "Placeholder"]
    record = Recorder()
    tower = shared_tower(60, M.x)
    result = kx.replace(tower, record)
    # Each level has a product, two sums and two literals.
    assert len(record.seen) == 1 + 5 * 60
    assert kx.is_higher_order(result)
    swapped = kx.replace(tower, when(is_node(M.x), M.y))
    assert [v.name for v in kx.extract_variables(swapped)] == ["y"]


def test_the_deepest_value_is_replaced():
    e = deepest(M.x)
    result = kx.replace(e, when(is_node(M.x), M.y))
    assert [v.name for v in kx.extract_variables(result)] == ["y", "N"]
    # A replacement that makes the tree deeper than the limit is refused like any other build.
    raises_exactly(RecursionError, "the expression is nested more than 1000 levels deep",
                   lambda: kx.replace(e, when(is_node(M.x), (M.y + 1) * M.N)))


# ---- bad input ------------------------------------------------------------------------------------

@pytest.mark.parametrize("expr, replacer, message", [
    ("a", identity, "argument 'expr': failed to convert into expression."),
    (M.c, identity, "argument 'expr': failed to convert into expression."),
    (M.x <= 1, identity, "argument 'expr': failed to convert into expression."),
    (M.a, None, "argument 'replacer': replacer must be callable"),
    (M.a, "f", "argument 'replacer': replacer must be callable"),
])
def test_replace_refuses_bad_arguments(expr, replacer, message):
    raises_exactly(TypeError, message, lambda: kx.replace(expr, replacer))


X2 = kx.BinaryVar("X2", shape=[3, 3])
A2 = kx.Placeholder("A2", ndim=2)
I1 = kx.Element("I1", A2)


@pytest.mark.parametrize("expr, old, new, exc, message", [
    # A leaf needs an expression.
    (M.a + 1, M.a, None, TypeError, "failed to convert into expression."),
    (M.a + 1, M.a, "a", TypeError, "failed to convert into expression."),
    (M.a + 1, M.a, M.x <= 1, TypeError, "failed to convert into expression."),
    (M.a + 1, M.a, M.c, TypeError, "failed to convert into expression."),
    (M.a + 1, M.a, M.X[:], kx.ModelingError,
     "dummy indexed BinaryVar with name 'X' must be called the `sum` or `prod` method to be "
     "converted into an expression."),
    # The variable of a subscript, an index element and an array keep their family or class.
    (M.c[0], M.c, 1, TypeError, "'int' object cannot be converted to 'Placeholder'"),
    (M.c[0], M.c, I1, TypeError, "'Element' object cannot be converted to 'Placeholder'"),
    (I1[0], I1, A2, TypeError, "'Placeholder' object cannot be converted to 'Element'"),
    (M.X[0], M.X, A2, TypeError, "failed to convert into decision var"),
    (kx.sum(M.k, M.Y[M.k]), M.k, M.a, TypeError,
     "'Placeholder' object cannot be converted to 'Element'"),
    (M.c.len_at(0) + 1, M.c, I1, TypeError, "'Element' object cannot be converted to 'Placeholder'"),
    # Rebuilt nodes keep their construction rules.
    (kx.abs(M.a) + 1, M.a, M.x, kx.ModelingError,
     "the operand of the unary op contains a decision variable"),
    (kx.sum((M.k, M.a > 0), M.Y[M.k]), M.a, M.x, kx.ModelingError,
     "the condition expression contains a decision variable"),
    (M.c[M.a], M.a, M.x, kx.ModelingError, "a subscript contains a decision variable"),
    (M.c[0], M.c, M.a, kx.ModelingError,
     "the number of subscripts (= 1) is greater than the dimensionality of the variable `a` (= 0)"),
    (M.c[0], M.c, A2, kx.ModelingError,
     "the dimensionality of the subscripted variable `A2[0]` must be zero, but actually 1"),
    (A2.len_at(1) + 1, A2, M.c, kx.ModelingError,
     "axis 1 is out of bounds for the axis of the array c"),
    (A2.len_at(0) + 1, A2, M.a, kx.ModelingError,
     "axis 0 is out of bounds for the axis of the array a"),
    # A length never measures a decision variable, rebuilt or not.
    (A2[0].len_at(0) + 1, A2[0], X2[0], kx.ModelingError,
     "the subscripted variable X2[0] is a decision variable"),
], ids=repr)
def test_replace_reports_bad_answers(expr, old, new, exc, message):
    before = repr(expr)
    raises_exactly(exc, message, lambda: kx.replace(expr, when(is_node(old), new)))
    assert repr(expr) == before


def test_answers_whose_conversion_raises_do_not_break_the_walk():
    class Odd:
        def __index__(self):
            raise ValueError("index")

        def __float__(self):
            raise ValueError("float")

        def __eq__(self, other):
            raise ValueError("eq")

        __hash__ = object.__hash__

    assert kx.is_same(kx.replace(M.a + M.b, when(lambda n: type(n) is kx.AddOp, Odd())),
                      M.a + M.b)
    raises_exactly(TypeError, "failed to convert into expression.",
                   lambda: kx.replace(M.a + M.b, when(is_node(M.a), Odd())))
