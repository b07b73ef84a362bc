"""Arithmetic slots: folding, the normalisation of sums and products, and their checks."""
import math

import pytest
from hypothesis import given, settings, strategies as st

import korvex as kx
from conftest import raises_exactly, tree

a, b, c = kx.Placeholder("a"), kx.Placeholder("b"), kx.Placeholder("c")
x, y = kx.BinaryVar("x"), kx.BinaryVar("y")
L = kx.NumberLit


@pytest.mark.parametrize("build, expected", [
    (lambda: x + 1, ("+", ["x", 1])),
    (lambda: 1 + x, ("+", ["x", 1])),
    (lambda: x + 0, "x"),
    (lambda: 0 + x, "x"),
    (lambda: x + 0.0, "x"),
    (lambda: L(2) + 3, 5),
    (lambda: L(2) + 0.5, 2.5),
    (lambda: x + y + a, ("+", ["x", "y", "a"])),
    (lambda: x + (y + a), ("+", ["y", "a", "x"])),
    (lambda: 1 + (y + a), ("+", ["y", "a", 1])),
    (lambda: (a + 1) + (b + 2), ("+", ["a", "b", 3])),
    (lambda: (a + 1) + (b - 1), ("+", ["a", "b"])),
    (lambda: (x + 1) - 1, "x"),
    (lambda: (a + 1) + x, ("+", ["a", "x", 1])),
    (lambda: 2 * x, ("*", [2, "x"])),
    (lambda: x * 2, ("*", [2, "x"])),
    (lambda: 2 * x * 3, ("*", [6, "x"])),
    (lambda: x * 0.0, 0),
    (lambda: x * 1.0, "x"),
    (lambda: x * x, ("*", ["x", "x"])),
    (lambda: (2 * x) * (3 * y), ("*", [6, "x", "y"])),
    (lambda: (2 * x * a) * (3 * y * b), ("*", [6, "x", "a", "b", "y"])),
    (lambda: (2 * x) * 0.5, ("*", [1.0, "x"])),
    (lambda: x - y, ("+", ["x", ("*", [-1, "y"])])),
    (lambda: 0 - x, ("*", [-1, "x"])),
    (lambda: L(0) - 0.0, 0),
    (lambda: L(3) - 0.5, 2.5),
    (lambda: 5 - a, ("+", [("*", [-1, "a"]), 5])),
    (lambda: -(2 * x), ("*", [-2, "x"])),
    (lambda: x ** 2 * x ** 3, ("**", "x", 5)),
    (lambda: x ** 2 * x, ("*", [("**", "x", 2), "x"])),
    (lambda: a ** 2 / a, ("**", "a", 1)),
    (lambda: x / 2, ("*", ["x", ("**", 2, -1)])),
    (lambda: 1 / a, ("**", "a", -1)),
    (lambda: a / b, ("*", ["a", ("**", "b", -1)])),
    (lambda: x ** 0.5, ("**", "x", 0.5)),
    (lambda: 0 ** a, ("**", 0, "a")),
    (lambda: L(2) ** 3, ("**", 2, 3)),
    (lambda: pow(a, 2, 5), ("%", ("**", "a", 2), 5)),
    (lambda: 7 % a, ("%", 7, "a")),
    (lambda: kx.abs(a) + 1, ("+", [("AbsOp", "a"), 1])),
])
def test_normal_forms(build, expected):
    assert tree(build()) == expected


def test_literal_types_and_negative_zero():
    assert kx.NumberLit(2).__add__(3).dtype == kx.DataType.INTEGER
    z = -L(0.0)
    assert z.value == 0.0 and math.copysign(1.0, z.value) == -1.0
    assert (L(0) - 0.0).dtype == kx.DataType.INTEGER


@pytest.mark.parametrize("build, expected", [
    (lambda: L(2**62) * 4, 2.0**64),
    (lambda: L(2**63 - 1) + 1, 2.0**63),
    (lambda: L(-2**63) - 1, -(2.0**63)),
    (lambda: -L(-2**63), 2.0**63),
    (lambda: L(3) * -4, -12),
])
def test_integer_overflow_folds_to_the_nearest_float(build, expected):
    result = build()
    assert result.value == expected and type(result.value) is type(expected)


def test_latex_operand_is_opaque():
    s = a + b
    s.set_latex("S")
    result = s + c
    assert type(result) is kx.AddOp and len(result.terms) == 2
    assert kx.is_same(result.terms[0], a + b)


@pytest.mark.parametrize("build, exc, message", [
    (lambda: x / y, kx.ModelingError,
     'Cannot divide a BinaryVar named "x" by a decision variable or an expression containing a '
     'decision variable (right = y).'),
    (lambda: 1 / x, kx.ModelingError,
     'Cannot use a BinaryVar named "x" as a divisor (dividend = 1).'),
    (lambda: a / x, kx.ModelingError, "a decision variable can be raised to only a positive power"),
    (lambda: a / 0, ZeroDivisionError, "division by zero"),
    (lambda: x ** 0, kx.ModelingError, "a decision variable can be raised to only a positive power"),
    (lambda: x ** -1, kx.ModelingError, "a decision variable can be raised to only a positive power"),
    (lambda: x ** a, kx.ModelingError, "a decision variable can be raised to only a positive power"),
    (lambda: 2 ** x, kx.ModelingError, "the exponent contains a decision variable"),
    (lambda: L(0) ** -1, ZeroDivisionError, "zero cannot be raised to a negative power"),
    (lambda: L(0) ** -0.0, ZeroDivisionError, "zero cannot be raised to a negative power"),
    (lambda: pow(x, 2, 5), kx.ModelingError, "the modulo op contains a decision variable"),
    (lambda: a % x, kx.ModelingError, "the modulo op contains a decision variable"),
    (lambda: a % 0.0, ZeroDivisionError, "modulo by zero"),
    (lambda: a + "s", TypeError, "failed to convert into expression."),
    (lambda: a + None, TypeError, "failed to convert into expression."),
    (lambda: a * [1], TypeError, "failed to convert into expression."),
    (lambda: a + (a == b), TypeError, "failed to convert into expression."),
    (lambda: kx.BinaryVar("v", shape=[3]) + 1, kx.ModelingError,
     "the dimensionality of the BinaryVar { name: v } must be zero, but is actually 1"),
    (lambda: 1 + kx.BinaryVar("v", shape=[3]), kx.ModelingError,
     "the dimensionality of the BinaryVar { name: v } must be zero, but is actually 1"),
    (lambda: a + kx.BinaryVar("v", shape=[3]), TypeError, "failed to convert into expression."),
    (lambda: -kx.Placeholder("p", ndim=1), kx.ModelingError,
     "the dimensionality of the Placeholder { name: p } must be zero, but is actually 1"),
    (lambda: a + kx.BinaryVar("v", shape=[3, 3])[:, 0], kx.ModelingError,
     "dummy indexed BinaryVar with name 'v' must be called the `sum` or `prod` method to be "
     "converted into an expression."),
])
def test_operator_errors(build, exc, message):
    raises_exactly(exc, message, build)


@pytest.mark.parametrize("build", [lambda: x % 2, lambda: 2 % x, lambda: +a, lambda: a // 2,
                                   lambda: (a == b) + 1])
def test_slots_that_do_not_exist(build):
    with pytest.raises(TypeError, match="unsupported operand|bad operand"):
        build()


def test_operands_are_not_changed():
    s = a + b
    before = tree(s)
    s + c, s * 2, -s, s - a
    assert tree(s) == before


def test_sums_built_from_one_sum_stay_independent():
    s = x + y
    t = s + a
    u = s + b  # a second append to the same sum must not see or disturb the first
    v = t + c
    assert tree(s) == ("+", ["x", "y"])
    assert tree(t) == ("+", ["x", "y", "a"])
    assert tree(u) == ("+", ["x", "y", "b"])
    assert tree(v) == ("+", ["x", "y", "a", "c"])
    assert kx.is_same(t + c, v) and not kx.is_same(u, t)
    p = 2 * x * a
    q, r = p * b, p * c
    assert tree(q) == ("*", [2, "x", "a", "b"]) and tree(r) == ("*", [2, "x", "a", "c"])


def test_long_sums_by_repeated_addition():
    xs = [kx.BinaryVar(f"x{k}") for k in range(20000)]
    total = 0
    for v in xs:
        total = total + v
    assert len(total.terms) == 20000 and total.terms[-1].name == "x19999"
    assert kx.is_same(total, sum(xs[1:], xs[0]))


def test_sums_and_products_sharing_terms_keep_their_constants_apart():
    s = x + y + 1
    t, u = s + a, s + b  # both go in before the constant
    v = s + 2  # a new constant over the same terms
    w, zero = v + c, s - 1
    assert tree(s) == ("+", ["x", "y", 1])
    assert tree(t) == ("+", ["x", "y", "a", 1]) and tree(u) == ("+", ["x", "y", "b", 1])
    assert tree(v) == ("+", ["x", "y", 3]) and tree(w) == ("+", ["x", "y", "c", 3])
    assert tree(zero) == ("+", ["x", "y"]) and tree(zero + a) == ("+", ["x", "y", "a"])
    assert tree(t + (b + c + 4)) == ("+", ["x", "y", "a", "b", "c", 5])
    assert tree(t + (b - 1)) == ("+", ["x", "y", "a", "b"])
    assert tree(s) == ("+", ["x", "y", 1]) and tree(t) == ("+", ["x", "y", "a", 1])
    assert tree((x + 1) + (y - 1)) == ("+", ["x", "y"]) and tree((x + 0.5) - 0.5) == "x"
    p = 2 * x * a
    q, r = p * 3, p * b
    assert tree(q) == ("*", [6, "x", "a"]) and tree(q * c) == ("*", [6, "x", "a", "c"])
    assert tree(r) == ("*", [2, "x", "a", "b"]) and tree(p) == ("*", [2, "x", "a"])
    assert tree(p * (3 * b * c * y)) == ("*", [6, "x", "a", "y", "b", "c"])
    assert tree((x * a) * (0.5 * b)) == ("*", [0.5, "x", "a", "b"])
    assert tree(p * 0.5) == ("*", [1.0, "x", "a"])


@pytest.mark.parametrize("one, other", [
    (lambda: (x + 1) + y, lambda: x + y + 1),
    (lambda: (x + y) + (a + 2) + (b - 1), lambda: x + y + a + b + 1),
    (lambda: 1 + (x + y), lambda: kx.from_protobuf(kx.to_protobuf(x + y + 1))),
    (lambda: (2 * x) * y, lambda: x * y * 2),
    (lambda: (x * a) * (3 * y), lambda: 3 * x * a * y),
    (lambda: 6 * x * a, lambda: kx.from_protobuf(kx.to_protobuf((2 * x) * a * 3))),
])
def test_one_value_built_by_different_steps_is_the_same(one, other):
    assert tree(one()) == tree(other())
    assert kx.is_same(one(), other()) and kx.is_same(other(), one())


def test_sums_holding_a_literal_among_their_terms_still_fold_it():
    # A replacement rebuilds a sum without folding its literals.
    s = kx.replace(x + y + 1, lambda node: 5 if kx.is_same(node, x) else node)
    assert tree(s) == ("+", [5, "y", 1])
    assert tree(s + 2) == ("+", [5, "y", 3])
    assert tree(s + a) == ("+", [5, "y", "a", 1])
    assert tree(s + (a + 1)) == ("+", ["y", "a", 7])
    assert tree((a - 1) + s) == ("+", ["a", "y", 5])


def _running_sums():
    n = 20000
    xs = [kx.BinaryVar(f"x{k}") for k in range(n)]
    ys = [kx.BinaryVar(f"y{k}") for k in range(n)]
    cs = [kx.Placeholder(f"c{k}") for k in range(n)]

    def difference():
        e = 0
        for p, q in zip(xs, ys):
            e = e + (p - q)
        return e

    def ends_in_constant():
        e = 1 + xs[0]
        for t in xs[1:]:
            e = e + t
        return e

    def weighted_plus_constant():
        e = 0
        for k, (c, t) in enumerate(zip(cs, xs)):
            e = e + c * t + k
        return e

    def product_times_two():
        e = xs[0]
        for c in cs[1:]:
            e = e * c * 2
        return e

    def minus_weighted():
        e = 0
        for c, t in zip(cs, xs):
            e = e - (c * t - 1)
        return e

    def merged_sums():
        e = 0
        for p, q in zip(xs, ys):
            e = e + (p + q + 1)
        return e

    last = f"x{n - 1}"
    return [
        (difference, 2 * n, [last, ("*", [-1, f"y{n - 1}"])]),
        (ends_in_constant, n + 1, [f"x{n - 2}", last, 1]),
        (weighted_plus_constant, n + 1, [("*", [f"c{n - 1}", last]), n * (n - 1) // 2]),
        (product_times_two, n + 1, [f"c{n - 2}", f"c{n - 1}"]),
        (minus_weighted, n, [("*", [-1, ("+", [("*", [f"c{n - 1}", last]), -1])])]),
        (merged_sums, 2 * n + 1, [last, f"y{n - 1}", n]),
    ]


@pytest.mark.parametrize("build, count, ending", _running_sums(),
                         ids=lambda v: getattr(v, "__name__", None))
def test_running_sums_of_twenty_thousand_steps(build, count, ending):
    # Each pattern once copied the whole sum per step: at this size that would not finish.
    e = build()
    assert len(e.terms) == count
    assert [tree(t) for t in e.terms[-len(ending):]] == ending
    assert kx.is_same(e, kx.from_protobuf(kx.to_protobuf(e)))


def test_appending_to_a_sum_while_a_replacement_reads_its_terms():
    vs = [kx.BinaryVar(f"v{k}") for k in range(200)]
    s = x + y + a + b + c + 1
    grown = []

    def replacer(node):
        # Extends the buffer `s` shares, so it grows by many chunks while `s` is being read.
        if not grown:
            t = s
            for v in vs:
                t = t + v
            grown.append(t)
        return node

    assert kx.is_same(kx.replace(s, replacer), s)
    assert tree(s) == ("+", ["x", "y", "a", "b", "c", 1])
    assert len(grown[0].terms) == 206 and tree(grown[0].terms[-2]) == "v199"


@pytest.mark.parametrize("one, other, same", [
    (lambda: 2 * x + 3 * y, lambda: 2 * kx.BinaryVar("x") + 3 * kx.BinaryVar("y"), True),
    (lambda: 2 * x + 3 * y, lambda: 2 * x + 4 * y, False),
    (lambda: 2 * x + 3 * y, lambda: 2 * x + 3 * kx.BinaryVar("z"), False),
    (lambda: (2 * x) + (2 * x) + (2 * x), lambda: 2 * x + 2 * x + 2 * x, True),
    (lambda: (2 * x) + (2 * x) + (2 * x), lambda: 2 * x + 2 * x + 2 * y, False),
    (lambda: x + math.nan * y, lambda: x + math.nan * y, False),
    (lambda: kx.BinaryVar("x"), lambda: kx.IntegerVar("x", lower_bound=0, upper_bound=1), False),
    (lambda: kx.IntegerVar("n", lower_bound=0, upper_bound=1),
     lambda: kx.IntegerVar("n", lower_bound=0, upper_bound=1), True),
])
def test_sums_of_small_terms_built_apart(one, other, same):
    assert kx.is_same(one(), other()) is same and kx.is_same(other(), one()) is same


# ---- which error wins when two operands are bad -------------------------------------------------

N_, a_, A_ = kx.Placeholder("N"), kx.Placeholder("a"), kx.Placeholder("A", ndim=1)
x_, z_, xv_ = kx.BinaryVar("x"), kx.BinaryVar("z"), kx.BinaryVar("xv", shape=[3])
X_ = kx.BinaryVar("X", shape=[N_, N_])
A_DIMENSION = "the dimensionality of the Placeholder { name: A } must be zero, but is actually 1"


@pytest.mark.parametrize("call, exc, message", [
    # A slot converts its own object first, the reflected form the other operand first.
    (lambda: A_ + "s", kx.ModelingError, A_DIMENSION),
    (lambda: "s" + A_, TypeError, "failed to convert into expression."),
    (lambda: "s" == A_, kx.ModelingError, A_DIMENSION),
    (lambda: xv_ / "s", TypeError, "failed to convert into expression."),
    # The modulo of pow() is converted before the power is checked, and the power is checked
    # before the modulo.
    (lambda: pow(x_, -1, "s"), TypeError, "failed to convert into expression."),
    (lambda: pow(a_, x_, 0), kx.ModelingError, "the exponent contains a decision variable"),
    (lambda: pow(x_, 2, 0), kx.ModelingError, "the modulo op contains a decision variable"),
    # min and max convert every operand before looking for decision variables.
    (lambda: kx.max(x_, "s"), TypeError, "argument 'operands': failed to convert into expression."),
    # A decision variable converts the index before it looks at its own shape.
    (lambda: z_["s"], IndexError, "Invalid index: 's'"),
    (lambda: X_[::2, z_], kx.ModelingError,
     "The 0-th subscript of the BinaryVar named 'X' uses a slice with a step `2`. However, the "
     "slice with a step is not supported."),
])
def test_the_first_failing_conversion_decides_the_error(call, exc, message):
    raises_exactly(exc, message, call)


# ---- random building keeps the normal forms -----------------------------------------------------

N = kx.Placeholder("N")
A = kx.Placeholder("A", ndim=1)
I = kx.Element("i", N)
X = kx.BinaryVar("X", shape=[N])


def with_latex(e):
    if hasattr(e, "set_latex"):
        e.set_latex("L")
    return e


LEAVES = st.sampled_from([
    lambda: kx.Placeholder("a"), lambda: kx.Placeholder("b"), lambda: kx.BinaryVar("x"),
    lambda: kx.IntegerVar("y", lower_bound=0, upper_bound=3), lambda: A[I], lambda: X[I],
    lambda: I, lambda: A.len_at(0), lambda: with_latex(kx.Placeholder("c") + kx.Placeholder("d")),
]).map(lambda make: make()) | st.sampled_from(
    [0, 1, -1, 0.0, -0.0, 1.0, -1.0, 2, 0.5, 2**62, -2**63, 2**63, math.inf, math.nan]
).map(kx.NumberLit) | st.integers(-3, 3)

OPERATIONS = [
    lambda p, q: p + q, lambda p, q: p - q, lambda p, q: p * q, lambda p, q: p / q,
    lambda p, q: p ** q, lambda p, q: p % q, lambda p, q: -p, lambda p, q: kx.abs(p),
    lambda p, q: kx.min(p, q), lambda p, q: kx.max(p, q), lambda p, q: kx.sum(I, p),
    lambda p, q: kx.prod((I, I != q), p), lambda p, q: with_latex(p + q),
]


def literal_positions(terms):
    return [k for k, t in enumerate(terms) if isinstance(t, kx.NumberLit)]


def check_normal_form(e):
    if isinstance(e, kx.AddOp):
        terms = e.terms
        literals = literal_positions(terms)
        assert len(terms) >= 2 and literals in ([], [len(terms) - 1]), repr(e)
        assert not literals or terms[-1].value != 0, repr(e)
    if isinstance(e, kx.MulOp):
        terms = e.terms
        assert len(terms) >= 2 and literal_positions(terms) in ([], [0]), repr(e)
    for name in ("terms", "operand", "base", "exponent", "left", "right"):
        part = getattr(e, name, None)
        for item in part if isinstance(part, list) else [part]:
            if item is not None:
                check_normal_form(item)


@settings(max_examples=300, deadline=None)
@given(LEAVES, st.lists(st.tuples(st.sampled_from(OPERATIONS), LEAVES, st.booleans()), max_size=10))
def test_random_building_keeps_sums_and_products_normal(first, steps):
    e = first
    for operation, leaf, reflected in steps:
        try:
            e = operation(leaf, e) if reflected else operation(e, leaf)
        except (kx.ModelingError, ZeroDivisionError, TypeError):
            continue
        if isinstance(e, complex):  # plain Python numbers met each other
            return
        if isinstance(e, (int, float)):
            e = kx.NumberLit(e)
    str(e), repr(e), str(e <= 1), repr(e == 1)
    if isinstance(e, (int, float)):
        return
    check_normal_form(e)
    if "NaN" not in repr(e):
        assert kx.is_same(e, e)


@pytest.mark.parametrize("size", range(0, 7))
@pytest.mark.parametrize("ending", [None, 1], ids=["plain", "constant"])
def test_two_sums_built_on_one_base_keep_their_own_terms(size, ending):
    # Sums extended from one base share its storage; each must still see only its own terms,
    # whichever extends first and however many terms the base holds itself.
    vs = [kx.BinaryVar(f"v{k}") for k in range(size)]
    base = sum(vs, ending if ending is not None else 0)
    first = base + kx.BinaryVar("p")
    second = base + kx.BinaryVar("q") + kx.BinaryVar("r")
    third = first + kx.BinaryVar("s")
    names = [f"v{k}" for k in range(size)]
    tail = [ending] if ending is not None else []

    def flat(e):
        t = tree(e)
        return t[1] if isinstance(t, tuple) else [t]

    assert flat(first) == names + ["p"] + tail
    assert flat(second) == names + ["q", "r"] + tail
    assert flat(third) == names + ["p", "s"] + tail
    if size + len(tail) > 1:
        assert flat(base) == names + tail
    for e in (base, first, second, third):
        assert kx.is_same(e, kx.from_protobuf(kx.to_protobuf(e)))
