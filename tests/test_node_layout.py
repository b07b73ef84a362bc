"""Values that branch from one another: sums and products extended from a common base share its
term storage, so every value built along the way must keep reading as it was built, and dropping
them must release everything.
"""
import copy
import os
import pickle
import sys

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import korvex as kx
from test_crash_inputs import UNDER_SANITIZER, run_isolated

N = kx.Placeholder("N")
M = kx.Placeholder("M")
K = kx.Placeholder("K")
x = kx.BinaryVar("x")
y = kx.IntegerVar("y", lower_bound=0, upper_bound=N)
z = kx.ContinuousVar("z", lower_bound=-1, upper_bound=1)
v = kx.BinaryVar("v", shape=[N])
i = kx.Element("i", N)


def _resident_kib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


# A term appended to a sum that holds the sum itself (`a + a * 2`): the term's node keeps the
# sum alive, and the sum keeps the storage the term was appended to alive.
@pytest.mark.parametrize("build, text", [
    (lambda a: a + a * 2, "N + M + K + N * M + 2 * (N + M + K + N * M)"),
    (lambda a: a + kx.abs(a) + 1, "N + M + K + N * M + |N + M + K + N * M| + 1"),
    (lambda a: (a + 1) + (a + 1) ** 2, "N + M + K + N * M + (N + M + K + N * M + 1) ** 2 + 1"),
    (lambda a: (a * M * K) * kx.max(a * M * K, 1),
     "(N + M + K + N * M) * M * K * max((N + M + K + N * M) * M * K, 1)"),
    (lambda a: kx.min(a, 1, 2, 3) + kx.min(kx.min(a, 1, 2, 3), 4),
     "min(N + M + K + N * M, 1, 2, 3) + min(min(N + M + K + N * M, 1, 2, 3), 4)"),
])
def test_a_term_holding_the_value_it_is_appended_to(build, text):
    assert str(build(N + M + K + N * M)) == text


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc")
@pytest.mark.skipif(UNDER_SANITIZER, reason="freed memory is held in quarantine; its leak check "
                    "reports such a cycle at exit")
def test_values_holding_their_own_base_are_released():
    def build():
        a = x + y + z + x * y
        return a + a * 2, a * x * z * (a * x * z + 1)

    for _ in range(2000):
        build()
    before = _resident_kib()
    for _ in range(40000):
        build()
    # Each round left about a kilobyte behind while the storage and the term held each other.
    assert _resident_kib() - before < 8 * 1024


def _or_sum(op):
    """`op`, or a plain sum where `op` refuses a decision variable."""
    def run(a, b):
        try:
            return op(a, b)
        except kx.ModelingError:
            return a + b
    return run


LEAVES = [x, y, z, N, v[i], M, 2, 3.5, -1]
OPS = [
    ("+", lambda a, b: a + b),
    ("-", lambda a, b: a - b),
    ("*", lambda a, b: a * b),
    ("r+", lambda a, b: b + a),
    ("r*", lambda a, b: b * a),
    ("min", _or_sum(lambda a, b: kx.min(a, b, 1))),
    ("abs+", _or_sum(lambda a, b: a + kx.abs(b))),
    ("self", lambda a, b: a + a * b),
    # A replacement rebuilds without folding: literals inside a sum's or product's body.
    ("replaced", lambda a, b: kx.replace(
        a * 2 + b, lambda n: 2 if isinstance(n, kx.Placeholder) and n.name == "N" else n)),
]

# A program: each step makes a new value from an earlier value (or a leaf) and a second operand,
# optionally giving it a LaTeX text; earlier values are reused, so values branch from shared bases.
steps = st.lists(
    st.tuples(st.integers(0, 100), st.sampled_from(range(len(OPS))),
              st.one_of(st.integers(0, len(LEAVES) - 1).map(lambda k: ("leaf", k)),
                        st.integers(0, 100).map(lambda k: ("value", k))),
              st.booleans()),
    min_size=1, max_size=14)


def _run(program, shared):
    """Runs `program`; with `shared` false each operand is rebuilt afresh, sharing nothing."""
    recipes, values = [], []

    def fresh(k):
        left, op, right, latex = recipes[k]
        a = LEAVES[left[1]] if left[0] == "leaf" else fresh(left[1])
        b = LEAVES[right[1]] if right[0] == "leaf" else fresh(right[1])
        out = OPS[op][1](a, b)
        if latex and hasattr(out, "set_latex"):
            out.set_latex(f"t_{k}")
        return out

    for base, op, operand, latex in program:
        left = ("value", base % len(values)) if values else ("leaf", base % 4)
        right = operand if operand[0] == "leaf" or not values else ("value", operand[1] % len(values))
        if right[0] == "value" and not values:
            right = ("leaf", 0)
        recipes.append((left, op, right, latex))
        if shared:
            a = LEAVES[left[1]] if left[0] == "leaf" else values[left[1]]
            b = LEAVES[right[1]] if right[0] == "leaf" else values[right[1]]
            out = OPS[op][1](a, b)
            if latex and hasattr(out, "set_latex"):
                out.set_latex(f"t_{len(values)}")
            values.append(out)
        else:
            values.append(fresh(len(recipes) - 1))
    return values


@settings(max_examples=40, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(steps)
def test_values_built_on_shared_bases_read_as_built(program):
    shared = _run(program, shared=True)
    alone = _run(program, shared=False)
    for a, b in zip(shared, alone):
        assert str(a) == str(b)
        assert repr(a) == repr(b)
        assert a._repr_latex_() == b._repr_latex_()
        assert kx.is_same(a, b)
        assert kx.is_same(pickle.loads(pickle.dumps(a)), b)
        # The byte form carries no LaTeX text, so a sum kept apart by one is merged on reading.
        assert kx.is_same(kx.from_protobuf(kx.to_protobuf(a)), kx.from_protobuf(kx.to_protobuf(b)))
        assert kx.is_same(copy.copy(a), b)
        assert [str(w) for w in kx.extract_variables(a)] == [str(w) for w in kx.extract_variables(b)]
        assert kx.is_same(kx.replace(a, lambda node: node), b)


# ---- deep values on a worker thread with a small stack ------------------------------------------

# A value 990 levels deep of each shape, built on the main thread; `OP` runs on a thread with a
# 128 KiB stack. The process exits 0 only when the thread finished without a crash.
SMALL_STACK = """
import copy, pickle, threading
import korvex as kx
N = kx.Placeholder("N")
x = kx.BinaryVar("x")
y = kx.BinaryVar("y")
values = [N, x, N, x == 1]
for k in range(990):
    values[0] = kx.abs(values[0])
    values[1] = (values[1] + y) * 2 if k % 2 else values[1] * x + 1
    values[2] = kx.min(values[2], 1) if k % 2 else values[2] + 1
    values[3] = values[3] & (x == 1)
data = [kx.to_protobuf(v) for v in values]
failures = []

def run():
    global values, data
    try:
        for v, b in zip(values, data):
            OP
        values = data = None  # the last owners let go here, on the small stack
    except BaseException as e:
        failures.append(repr(e))

threading.stack_size(128 * 1024)
worker = threading.Thread(target=run)
worker.start()
worker.join()
assert values is None and not failures, failures
"""


@pytest.mark.skipif(UNDER_SANITIZER, reason="the sanitizer's frames are several times larger")
@pytest.mark.parametrize("op", [
    "pass",
    "str(v), repr(v), v._repr_latex_()",
    "assert kx.is_same(v, copy.copy(v))",
])
def test_deep_values_on_a_small_thread_stack(op):
    run_isolated(SMALL_STACK.replace("OP", op))


# These walks recurse once per level with frames of a few hundred bytes each: a value at the depth
# limit needs more than 128 KiB of stack (the 8 MiB of the main thread is ample).
_OVERFLOWS = pytest.mark.xfail(strict=True, reason="a recursive walk overflows a 128 KiB stack")


@pytest.mark.skipif(UNDER_SANITIZER, reason="the sanitizer's frames are several times larger")
@pytest.mark.parametrize("op", [
    pytest.param("kx.to_protobuf(v)", marks=_OVERFLOWS),
    pytest.param("kx.from_protobuf(b)", marks=_OVERFLOWS),
    pytest.param("pickle.dumps(v)", marks=_OVERFLOWS),
    pytest.param("kx.replace(v, lambda n: n) if not isinstance(v, kx.AndOp) else None",
                 marks=_OVERFLOWS),
    pytest.param("kx.is_linear(v) if not isinstance(v, kx.AndOp) else None", marks=_OVERFLOWS),
    # Its frames fit in an optimised build, not in an unoptimised one.
    pytest.param("kx.extract_variables(v) if not isinstance(v, kx.AndOp) else None",
                 marks=pytest.mark.xfail(strict=False, reason="overflows unoptimised builds")),
])
def test_recursive_walks_of_deep_values_on_a_small_thread_stack(op):
    run_isolated(SMALL_STACK.replace("OP", op))


# ---- a problem built part by part ---------------------------------------------------------------

# Variables that share names across kinds and bounds, so that adding a part may clash with parts
# added long before it.
POOL = [
    kx.BinaryVar("x"), kx.IntegerVar("x", lower_bound=0, upper_bound=5), kx.BinaryVar("y"),
    kx.ContinuousVar("y", lower_bound=0, upper_bound=kx.Placeholder("N")), kx.BinaryVar("longname1"),
    kx.IntegerVar("longname1", lower_bound=0, upper_bound=2), kx.BinaryVar("w", shape=[3])[1],
]
_e = kx.Element("N", 3)
DATA = [kx.Placeholder("N"), kx.Placeholder("x"), kx.Placeholder("w", ndim=1)[0],
        kx.sum(_e, kx.Placeholder("A", ndim=1)[_e]), kx.Placeholder("longname1"),
        kx.sum(kx.Element("i", 3), kx.Placeholder("A", ndim=2)[0, 0])]

parts = st.tuples(
    st.sampled_from(["objective", "c1", "c2", "c3", "t1", "t2"]),
    st.lists(st.integers(0, len(POOL) - 1), min_size=1, max_size=3),
    st.lists(st.integers(0, len(DATA) - 1), max_size=2),
    st.booleans())


def _part(kind, variables, data):
    expr = POOL[variables[0]]
    for k in variables[1:]:
        expr = expr + POOL[k]
    for k in data:
        expr = expr * DATA[k] if k % 2 else expr + DATA[k]
    if kind == "objective":
        return expr
    if kind.startswith("c"):
        return kx.Constraint(kind, expr <= 1)
    return kx.CustomPenaltyTerm(kind, expr)


def _content(problem):
    return (problem._repr_latex_(), str(problem.objective),
            [(k, str(c.left), str(c.right)) for k, c in problem.constraints.items()],
            [(k, str(t.expression)) for k, t in problem.custom_penalty_terms.items()])


def _add(problem, part):
    try:
        problem += part
        return problem, None
    except kx.ModelingError as e:
        return problem, str(e)


@settings(max_examples=40, deadline=None)
@given(st.lists(parts, min_size=1, max_size=10))
def test_adding_parts_one_by_one_checks_names_as_a_fresh_problem_does(steps):
    problem = kx.Problem("p")
    for kind, variables, data, fork in steps:
        part = _part(kind, variables, data)
        # The reference: the same problem read back from its byte form keeps no variables between
        # additions, so it checks the part against every other part afresh.
        reference = kx.from_protobuf(kx.to_protobuf(problem))
        if fork:
            copy.copy(problem)  # a copy that takes its own parts must not disturb the original
            other, _ = _add(copy.copy(problem), _part("c3", [0, 1], []))
        problem, error = _add(problem, part)
        reference, expected = _add(reference, part)
        assert error == expected
        assert _content(problem) == _content(reference)
