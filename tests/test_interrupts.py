"""An exception that is not ordinary, raised by user code that an entry point calls, reaches the caller.

A step that falls through to the next on failure may drop an ordinary exception only: an interrupt,
an exit, a MemoryError or any other BaseException that is no Exception propagates unchanged, the
same object, from every entry point and every dunder it calls.
"""
import pytest

import korvex as kx


class Custom(BaseException):
    pass


EXCEPTIONS = [KeyboardInterrupt, SystemExit, MemoryError, GeneratorExit, Custom]


def index_raises(exc):
    """An integer-like object whose __index__ raises; as a float it would be 1.5."""
    class IndexRaises:
        def __index__(self):
            raise exc

        def __float__(self):
            return 1.5
    return IndexRaises()


def float_raises(exc):
    class FloatRaises:
        def __float__(self):
            raise exc
    return FloatRaises()


def items_raise(exc):
    """A sequence of one item that raises when the item is read."""
    class ItemsRaise:
        def __len__(self):
            return 1

        def __getitem__(self, k):
            raise exc
    return ItemsRaise()


def str_raises(exc):
    """An object whose __index__, __float__ and items raise an ordinary error that cannot be shown."""
    class Unprintable(TypeError):
        def __str__(self):
            raise exc

    class RaisesUnprintable:
        def __index__(self):
            raise Unprintable()

        def __float__(self):
            raise Unprintable()

        def __len__(self):
            return 1

        def __getitem__(self, k):
            raise Unprintable()
    return RaisesUnprintable()


N = kx.Placeholder("N")
A = kx.Placeholder("A", ndim=2)
x = kx.BinaryVar("x", shape=[N, N])
z = kx.BinaryVar("z")
i = kx.Element("i", N)

# Every entry point that converts a user object, with the object it is given.
CALLS = {
    "NumberLit": lambda o: kx.NumberLit(o),
    "add": lambda o: N + o,
    "radd": lambda o: o + N,
    "sub": lambda o: N - o,
    "mul": lambda o: o * N,
    "truediv": lambda o: N / o,
    "mod": lambda o: N % o,
    "pow": lambda o: N ** o,
    "rpow": lambda o: o ** N,
    "pow modulo": lambda o: pow(N, 2, o),
    "variable truediv": lambda o: z / o,
    "variable rtruediv": lambda o: o / z,
    "eq": lambda o: N == o,
    "le": lambda o: o <= N,
    "ne": lambda o: N != o,
    "array subscript": lambda o: A[o],
    "array subscripts": lambda o: A[0, o],
    "variable subscript": lambda o: x[o],
    "variable subscripts": lambda o: x[o, 0],
    "slice start": lambda o: x[o:, 0],
    "slice stop": lambda o: x[:o, 0],
    "Element set": lambda o: kx.Element("j", o),
    "Element range start": lambda o: kx.Element("j", (o, 3)),
    "Element range end": lambda o: kx.Element("j", (0, o)),
    "Placeholder ndim": lambda o: kx.Placeholder("a", ndim=o),
    "len_at axis": lambda o: A.len_at(o),
    "variable shape": lambda o: kx.BinaryVar("v", shape=[o]),
    "variable shape sequence": lambda o: kx.BinaryVar("v", shape=o),
    "lower bound": lambda o: kx.IntegerVar("v", lower_bound=o, upper_bound=1),
    "upper bound": lambda o: kx.ContinuousVar("v", lower_bound=0, upper_bound=o),
    "abs": lambda o: kx.abs(o),
    "ln": lambda o: kx.ln(o),
    "min": lambda o: kx.min(1, o),
    "max": lambda o: kx.max(o),
    "sum operand": lambda o: kx.sum(i, o),
    "sum index": lambda o: kx.sum(o, N),
    "prod index list": lambda o: kx.prod([i, o], N),
    "CustomPenaltyTerm": lambda o: kx.CustomPenaltyTerm("t", o),
    "Constraint forall": lambda o: kx.Constraint("c", x[i, 0] <= 1, forall=o),
    "Problem +=": lambda o: kx.Problem("p").__iadd__(o),
    "DataType ==": lambda o: kx.DataType.FLOAT == o,
    "ProblemSense !=": lambda o: kx.ProblemSense.MINIMIZE != o,
    "ConstraintSense ==": lambda o: kx.ConstraintSense.EQUAL == o,
    "is_same": lambda o: kx.is_same(o, N),
}

# The calls that read a number, and those that read a sequence.
NUMBER_CALLS = [name for name in CALLS if name not in (
    "variable shape sequence", "sum index", "prod index list", "Constraint forall")]
SEQUENCE_CALLS = ["array subscript", "variable subscript", "variable shape sequence", "sum index",
                  "Constraint forall"]
# Where a number's __float__ is called (an integer-like object takes __index__ instead).
FLOAT_CALLS = [name for name in NUMBER_CALLS if name not in (
    "Placeholder ndim", "len_at axis", "DataType ==", "ProblemSense !=", "ConstraintSense ==",
    "slice start", "slice stop")]


def raises_the_same(exc, make, call):
    raised = exc()
    with pytest.raises(exc) as info:
        call(make(raised))
    assert info.value is raised


@pytest.mark.parametrize("exc", EXCEPTIONS)
@pytest.mark.parametrize("name", NUMBER_CALLS)
def test_from_index(name, exc):
    raises_the_same(exc, index_raises, CALLS[name])


@pytest.mark.parametrize("exc", EXCEPTIONS)
@pytest.mark.parametrize("name", FLOAT_CALLS)
def test_from_float(name, exc):
    raises_the_same(exc, float_raises, CALLS[name])


@pytest.mark.parametrize("exc", EXCEPTIONS)
@pytest.mark.parametrize("name", SEQUENCE_CALLS)
def test_from_a_sequence_item(name, exc):
    raises_the_same(exc, items_raise, CALLS[name])


@pytest.mark.parametrize("exc", EXCEPTIONS)
@pytest.mark.parametrize("name", ["NumberLit", "sum index"])
def test_from_the_text_of_an_ordinary_error(name, exc):
    # These entry points put the text of the error they fall through into their own message.
    raises_the_same(exc, str_raises, CALLS[name])


def test_an_ordinary_error_still_falls_through():
    # A ValueError or a TypeError is dropped where a step falls through: the next step decides.
    assert kx.NumberLit(index_raises(ValueError())).value == 1.5
    with pytest.raises(TypeError) as info:
        N + float_raises(ValueError())
    assert str(info.value) == "failed to convert into expression."
    assert (kx.DataType.FLOAT == index_raises(TypeError())) is False
    assert str(A[index_raises(ValueError())]) == "A[1.5]"


# Record reads its samples through the same rule; this block needs the sample-set side of it.
RECORD_CALLS = {
    "sparse value": lambda o: kx.Record({"x": [([[0]], [o], (1,))]}, [1]),
    "sparse index": lambda o: kx.Record({"x": [([[o]], [1.0], (1,))]}, [1]),
    "num_occurrences": lambda o: kx.Record({"x": [([[0]], [1.0], (1,))]}, [o]),
}


@pytest.mark.parametrize("exc", EXCEPTIONS)
def test_record_reading_its_occurrences(exc):
    raises_the_same(exc, index_raises, RECORD_CALLS["num_occurrences"])


@pytest.mark.parametrize("exc", EXCEPTIONS)
@pytest.mark.parametrize("name, make", [("sparse value", float_raises),
                                        ("sparse index", index_raises)])
def test_record_reading_its_samples(name, make, exc):
    raises_the_same(exc, make, RECORD_CALLS[name])
