"""Odd inputs at the constructors, operators and functions: each must end in a Python exception
or a sound result, never a crash of the interpreter."""
import gc
import os
import subprocess
import sys

import pytest

import korvex as kx
from conftest import raises_exactly

# The preloaded sanitizer runtime cannot intercept C++ throws and holds freed memory in quarantine.
UNDER_SANITIZER = "asan" in os.environ.get("LD_PRELOAD", "")


def run_isolated(source):
    """Runs `source` in a fresh interpreter, so that a crash fails the test instead of pytest."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", source], capture_output=True, text=True, env=env,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout


# ---- sequences that change while their items are converted --------------------------------------

EMPTIED_LIST = """
import korvex as kx
N = kx.Placeholder("N")
items = []

class Clears:
    # Empties the list it sits in when converted, dropping the list's references to the rest.
    def __index__(self):
        items.clear()
        return 1

items.extend([Clears(), float(12345.5), float(22.5)])
A = kx.Placeholder("A", ndim=3)
X = kx.BinaryVar("X", shape=[N, N, N])
result = {build}
print(str(result))
"""


@pytest.mark.parametrize("build, expected", [
    ("kx.IntegerVar('v', shape=items, lower_bound=0, upper_bound=1).shape[1]", "12345.5"),
    ("A[items]", "A[1, 12345.5, 22.5]"),
    ("X[items]", "X[1, 12345.5, 22.5]"),
])
def test_list_emptied_by_an_item_keeps_the_other_items(build, expected):
    assert run_isolated(EMPTIED_LIST.format(build=build)).strip() == expected


def test_slice_list_emptied_by_a_slice_bound():
    source = """
import korvex as kx
N = kx.Placeholder("N")
X = kx.BinaryVar("X", shape=[N, N, N])
items = []

class Clears:
    def __index__(self):
        items.clear()
        return 0

items.extend([slice(Clears(), None), slice(None, None), slice(None, None)])
print(str(X[items].sum()))
"""
    assert run_isolated(source).strip() == (
        "sum(__dummy_X_0 in [0..N), sum(__dummy_X_1 in [0..N), sum(__dummy_X_2 in [0..N), "
        "X[__dummy_X_0, __dummy_X_1, __dummy_X_2])))")


def test_keyword_dict_emptied_by_an_argument():
    # A C caller may hand its own dict to the constructor; the conversion of one argument must not
    # free the values of the others.
    source = """
import ctypes
import korvex as kx
kwargs = {}

class Clears:
    def __index__(self):
        kwargs.clear()
        return 1

kwargs.update(ndim=Clears(), latex="L" + "x" * 3, description="D" + "y" * 3)
call = ctypes.pythonapi.PyObject_Call
call.restype = ctypes.py_object
call.argtypes = [ctypes.py_object, ctypes.py_object, ctypes.py_object]
print(repr(call(kx.Placeholder, ("a",), kwargs)))
"""
    assert run_isolated(source).strip() == (
        "Placeholder(name='a', ndim=1, latex='Lxxx', description='Dyyy')")



def test_index_that_relabels_the_indexed_array():
    # The conversion of an index replaces the indexed object's own value through set_latex; the
    # operation must not keep using the value it replaced.
    source = """
import korvex as kx
N = kx.Placeholder("N")
A = kx.Placeholder("A", ndim=2)
X = kx.BinaryVar("X", shape=[N, N])

class Relabels:
    def __init__(self, target):
        self.target = target
    def __index__(self):
        self.target.set_latex("L" + "x" * 40)
        return 1

for build in (lambda: A[Relabels(A), 0], lambda: X[Relabels(X), 0],
              lambda: X[Relabels(X):, 0].sum(), lambda: A.len_at(Relabels(A)),
              lambda: kx.ArrayLength(A, Relabels(A))):
    print(str(build()))
"""
    assert run_isolated(source).split("\n")[:5] == [
        "A[1, 0]", "X[1, 0]", "sum(__dummy_X_0 in [1..N), X[__dummy_X_0, 0])", "len(A, 1)",
        "len(A, 1)"]


# ---- names and reprs that UTF-8 cannot hold -----------------------------------------------------

class SurrogateRepr:
    def __repr__(self):
        return "\ud800"


@pytest.mark.parametrize("call, exc, message", [
    (lambda: kx.abs(**{"\ud800": 1}), TypeError, "abs() got an unexpected keyword argument '\\ud800'"),
    (lambda: kx.Placeholder("a", **{"\ud800": 1}), TypeError,
     "Placeholder.__new__() got an unexpected keyword argument '\\ud800'"),
    (lambda: kx.BinaryVar("x", shape=[3])[SurrogateRepr()], IndexError, "Invalid index: \ud800"),
])
def test_text_beyond_utf8_in_binding_and_index_messages(call, exc, message):
    raises_exactly(exc, message, call)


# ---- sizes beyond memory ------------------------------------------------------------------------

@pytest.mark.parametrize("ndim", [2**63, 2**64 - 1])
def test_more_axes_than_a_sequence_can_hold_are_refused(ndim):
    raises_exactly(OverflowError, "ndim (= %d) is greater than the largest number of axes "
                   "(= 9223372036854775807)" % ndim, lambda: kx.Placeholder("a", ndim=ndim))


@pytest.mark.parametrize("ndim", [2**63 - 1, 2**40])
def test_shape_of_more_axes_than_memory_holds_is_refused_before_allocating(ndim):
    a = kx.Placeholder("a", ndim=ndim)
    message = "the shape of %d axes needs more memory than is available" % ndim
    for array in (a, a[0], kx.Element("e", a)):
        raises_exactly(MemoryError, message.replace(str(ndim), str(array.ndim)),
                       lambda: array.shape)


# ---- memory does not grow when objects are built and dropped ------------------------------------

def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def build_and_drop(n, a, x, i, j):
    # Touches every constructor, operator family, getter and text form, and the error paths whose
    # messages carry causes.
    e = x[i, j] * a[i, j] + 2 - kx.abs(n) / n
    s = kx.sum([i, (j, j != i)], e)
    c = (s <= 3) & (i < j) | (n == 1) ^ (n != 2)
    str(c), repr(c), s.operand, s.index, s.condition, c.terms, e.terms
    x[:, j].sum(), x[1:, j].prod(), kx.max(n, 1, 2.5), kx.min(), n ** 2 % 3, -n
    p = kx.Placeholder("p", ndim=3, latex="P", description="d")
    p.shape, p[0].shape, p.len_at(1, latex="l"), p.set_latex("q"), kx.Element("e", p[0]).belong_to
    kx.IntegerVar("v", shape=[n, 2], lower_bound=p[0], upper_bound=n).lower_bound
    kx.NumberLit(2.5).dtype, kx.is_same(s, s), kx.Element("k", (1, n)).belong_to.end
    for fail in (lambda: kx.NumberLit("s"), lambda: x["q"], lambda: kx.sum("i", n),
                 lambda: kx.abs(x[0, 0]), lambda: kx.Placeholder("a", ndim=1.5), lambda: n[0],
                 lambda: kx.Element("e", [0]), lambda: kx.abs(x[:, 0]), lambda: a[1, 2, 3]):
        try:
            fail()
        except (TypeError, IndexError, kx.ModelingError):
            pass


@pytest.mark.skipif(UNDER_SANITIZER, reason="freed memory stays in the sanitizer's quarantine")
def test_building_and_dropping_objects_does_not_grow_memory(n, x, i, j):
    a = kx.Placeholder("a", ndim=2)
    for _ in range(2000):
        build_and_drop(n, a, x, i, j)
    gc.collect()
    before = resident_bytes()
    rounds = 40000  # about 40 objects and calls each, well over a million operations
    for _ in range(rounds):
        build_and_drop(n, a, x, i, j)
    gc.collect()
    # A leak of even one node per round would pass 100 bytes a round.
    assert resident_bytes() - before < 100 * rounds


# ---- very deep trees ----------------------------------------------------------------------------

a_scalar, b_scalar = kx.Placeholder("a"), kx.Placeholder("b")
index = kx.Element("i", 3)


@pytest.mark.parametrize("grow", [
    kx.abs,
    lambda e: e ** 2,
    lambda e: (e + 1) * b_scalar,
    lambda e: kx.max(e, b_scalar),
    lambda e: kx.sum(index, e),
    lambda e: kx.prod((index, e == b_scalar), b_scalar),
])
def test_deep_expressions_are_refused_and_the_deepest_accepted_one_prints(grow):
    e = a_scalar
    with pytest.raises(RecursionError, match="nested more than 1000 levels deep"):
        for _ in range(5000):
            deeper = grow(e)
            e = deeper
    assert str(e) and repr(e)
    assert kx.is_same(e, e)


def test_deep_conditions_are_refused():
    c = a_scalar == b_scalar
    with pytest.raises(RecursionError, match="nested more than 1000 levels deep"):
        for _ in range(5000):
            c = c & (a_scalar < 1)
    assert str(c).count(" and ") >= 990


SMALL_STACK_DEEP_TREES = """
import threading
import korvex as kx

a, b, z = kx.Placeholder("a"), kx.Placeholder("b"), kx.BinaryVar("z")
i = kx.Element("i", 3)
GROW = [kx.abs, kx.ln, lambda e: e ** 2, lambda e: (e + 1) * b, lambda e: kx.min(e, b),
        lambda e: kx.max(b, e), lambda e: kx.sum(i, e), lambda e: kx.prod((i, e == b), b),
        lambda e: (e + 1) * z, lambda e: kx.sum(i, e * z)]
WITH_VARIABLE = [lambda e: e ** 2, lambda e: (e + 1) * b, lambda e: kx.sum(i, e),
                 lambda e: (e + 1) * z, lambda e: kx.sum(i, e * z)]


def deepest(grow, base, limit=5000):
    e = base
    try:
        for _ in range(limit):
            e = grow(e)
    except RecursionError:
        pass
    return e


def run():
    for grow in GROW:
        e = deepest(grow, a)
        assert kx.is_same(e, deepest(grow, a))
        assert not kx.is_same(e, deepest(grow, b))
        del e  # dropping the deepest value
    for grow in WITH_VARIABLE:
        # Near the limit, so that a comparison and a constraint still fit.
        e = deepest(grow, z, 330)
        c = kx.Constraint("c", e <= 1)
        t = kx.CustomPenaltyTerm("t", e + 0)
        p = kx.Problem("p")
        p += e
        p += c
        p += t
        assert kx.is_same(c, kx.Constraint("c", deepest(grow, z, 330) <= 1))
    cond = a == b
    try:
        for _ in range(5000):
            cond = cond & (a < 1)
    except RecursionError:
        pass
    assert kx.is_same(cond, cond)
    del cond
    print("done")


threading.stack_size(256 * 1024)
thread = threading.Thread(target=run)
thread.start()
thread.join()
"""


def test_deep_trees_in_a_thread_with_a_small_stack():
    # CPython's own nested-list repr holds in a 256 KiB thread; building, comparing, checking and
    # dropping deep values must too.
    assert run_isolated(SMALL_STACK_DEEP_TREES) == "done\n"
