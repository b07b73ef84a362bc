"""Every public class, function, method and attribute documents itself; the module functions,
the constructors and the methods that take arguments in NumPy style, naming each parameter."""
import inspect
import sys
import pydoc
import re

import pytest

import korvex as kx

# The exception classes are plain Exception subclasses that carry only their message.
EXCEPTIONS = {"ModelingError", "ProtobufSerializationError", "ProtobufDeserializationError"}
CLASSES = [n for n in kx.__all__ if isinstance(getattr(kx, n), type) and n not in EXCEPTIONS]
FUNCTIONS = [n for n in kx.__all__ if callable(getattr(kx, n)) and n not in CLASSES + list(EXCEPTIONS)]


def public_members(class_name):
    cls = getattr(kx, class_name)
    for name, member in vars(cls).items():
        # Enumeration members are values of the class itself, documented by it.
        if not name.startswith("_") and not isinstance(member, cls):
            yield class_name, name


MEMBERS = [pair for class_name in CLASSES for pair in public_members(class_name)]

def sections(doc):
    """The NumPy sections of a docstring: title -> the lines below its underline."""
    found, title, lines = {}, None, doc.splitlines()
    for k, line in enumerate(lines):
        if k + 1 < len(lines) and lines[k + 1] and set(lines[k + 1]) == {"-"} and \
                len(lines[k + 1]) == len(line):
            title = line
            found[title] = []
        elif title is not None and not (line and set(line) == {"-"}):
            found[title].append(line)
    return found


def documented_parameters(doc):
    """The parameter names of a Parameters section ("a, b : type" documents both)."""
    names = []
    for line in sections(doc).get("Parameters", []):
        if line and not line[0].isspace():
            names += [name.strip() for name in line.split(" : ")[0].split(",")]
    return names


def parameter_names(callable_):
    names = []
    for parameter in inspect.signature(callable_).parameters.values():
        if parameter.name in ("self", "cls"):
            continue
        names.append("*" + parameter.name if parameter.kind is parameter.VAR_POSITIONAL
                     else parameter.name)
    return names


@pytest.mark.parametrize("name", CLASSES + FUNCTIONS)
def test_every_class_and_function_has_a_docstring(name):
    assert (getattr(kx, name).__doc__ or "").strip()


@pytest.mark.parametrize("class_name, name", MEMBERS, ids=[".".join(m) for m in MEMBERS])
def test_every_attribute_and_method_has_a_docstring(class_name, name):
    member = getattr(getattr(kx, class_name), name)
    assert (member.__doc__ or "").strip()


# What takes arguments says what each one is; a function also says what it returns.
TAKING_ARGUMENTS = [(getattr(kx, n), n, "function") for n in FUNCTIONS] + [
    (getattr(kx, n), n, "constructor") for n in CLASSES if getattr(kx, n).__text_signature__
] + [
    (getattr(getattr(kx, c), m), f"{c}.{m}", "method") for c, m in MEMBERS
    if callable(getattr(getattr(kx, c), m)) and parameter_names(getattr(getattr(kx, c), m))
]


@pytest.mark.parametrize("callable_, name, kind", TAKING_ARGUMENTS,
                         ids=[t[1] for t in TAKING_ARGUMENTS])
def test_parameters_returns_and_raises_sections(callable_, name, kind):
    doc = callable_.__doc__
    assert documented_parameters(doc) == parameter_names(callable_)
    found = sections(doc)
    assert "Raises" in found
    if kind == "function":
        assert "Returns" in found


def test_help_shows_the_default_sense_by_name():
    assert str(inspect.signature(kx.Problem)) == "(name, *, sense=ProblemSense.MINIMIZE)"
    text = pydoc.render_doc(kx.Problem, renderer=pydoc.plaintext)
    assert "Problem(name, *, sense=ProblemSense.MINIMIZE)" in text
    assert "Ellipsis" not in text
    # The text signature itself, which the binder reads, is unchanged (Python 3.9 gives heap types
    # none).
    if sys.version_info >= (3, 10):
        assert kx.Problem.__text_signature__ == "(name, *, sense=...)"
