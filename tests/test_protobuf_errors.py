"""Malformed interchange messages: every refusal of the reader, with its exact class and text."""
import pytest

import korvex as kx
from protobuf_schema import compiled, delimited, key, uint, varint

DE = kx.ProtobufDeserializationError
DECODE = "failed to decode the input buffer because it did not contain a valid Protobuf message."
NO_MEMBER = "failed to decode the input buffer because it did not contain valid Protobuf message"
BINARY_OP = "failed to decode the input buffer because it did not contain valid BinaryOp Protobuf message"
BAD_ROOT = "failed to decode the input buffer because it contained the invalid ID of an expression node."

CLASSES = {"number_lit": "NumberLit", "placeholder": "Placeholder", "decision_var": "DecisionVar",
           "array_length": "ArrayLength", "unary_op": "UnaryOp", "binary_op": "BinaryOp",
           "commutative_op": "CommutativeOp", "element": "Element", "subscript": "Subscript",
           "reduction_op": "ReductionOp"}


@pytest.fixture(scope="session")
def pb():
    return compiled()


def message(name):
    """A nested message of the schema, built once the generated module is at hand."""
    return lambda **fields: (lambda pb: getattr(pb, name)(**fields))


Bound, Range, Index = message("Bound"), message("Range"), message("Index")


def node(member=None, **fields):
    def build(pb):
        if member is None:
            return pb.ExprNode()
        values = {k: (v(pb) if callable(v) else v) for k, v in fields.items()}
        return pb.ExprNode(**{member: getattr(pb, CLASSES[member])(**values)})
    return build


def fill(expr, table, root):
    def build(pb):
        expr.root_id = root
        expr.expr_nodes.extend(n(pb) for n in table)
    return build


def as_objective(table, root=None):
    """A problem whose objective is the table: read as an expression only."""
    def build(pb):
        h = pb.Header(version=1)
        h.problem.sense = 1
        h.problem.objective_function.SetInParent()
        fill(h.problem.objective_function, table, len(table) - 1 if root is None else root)(pb)
        return h.SerializeToString()
    return build


def as_expr(table, root=None):
    """An Expr body: an expression, or failing that a condition."""
    def build(pb):
        h = pb.Header(version=1)
        h.expr.SetInParent()
        fill(h.expr, table, len(table) - 1 if root is None else root)(pb)
        return h.SerializeToString()
    return build


A = node("placeholder", name="a")
ONE = node("number_lit", type=2, value=1)
ARRAY = node("placeholder", name="v", ndim=1)


def var(type, lower=None, upper=None):
    """Decision variable x of the given type with the bounds given (Bound builders)."""
    bounds = {name: b for name, b in [("lower_bound", lower), ("upper_bound", upper)] if b is not None}
    return node("decision_var", type=type, name="x", **bounds)


NODE_CASES = [
    ("no member", [node()], NO_MEMBER),
    ("literal type", [node("number_lit", type=7, value=1)],
     "failed to decode the input buffer because it did not contain a Protobuf message according to "
     "the data type of a number literal."),
    ("element without set", [node("element", name="i")], NO_MEMBER),
    ("range start", [A, node("element", name="i", range=Range(start_id=5, end_id=0))],
     "the Expression message does not contain the id of the start of the range"),
    ("range end", [A, node("element", name="i", range=Range(start_id=0, end_id=2))],
     "the Expression message does not contain the id of the end of the range"),
    ("set id", [node("element", name="i", bound=Bound(type=1, bound_id=1))],
     "the Expression message does not contain the id of the start of the range"),
    ("set without member", [node(), node("element", name="i", bound=Bound(type=1))], NO_MEMBER),
    ("set of another kind", [ONE, node("element", name="i", bound=Bound(type=1))], "invalid message"),
    ("shape id", [node("decision_var", type=1, name="x", shape_ids=[3])],
     "Decision var messsage had an invalid shape element id"),
    ("no lower bound", [ONE, var(2, upper=Bound(type=1))],
     "the DecisionVar message does not contain the lower bound"),
    ("no upper bound", [ONE, var(2, lower=Bound(type=1))],
     "the DecisionVar message does not contain the upper bound"),
    ("variable type", [ONE, var(6, Bound(type=1), Bound(type=1))],
     "failed to decode the input buffer because it did not contain valid DecisionVar Protobuf message"),
    ("bound type", [ONE, var(2, Bound(type=4), Bound(type=1))],
     "failed to decode the input buffer because it did not contain a Protobuf message according to "
     "the type of a decision variable bound."),
    ("bound id", [ONE, var(3, Bound(type=1), Bound(type=1, bound_id=2))],
     "the DecisionVarBound message does not contain the id of the bound"),
    ("bound not a placeholder", [ONE, var(3, Bound(type=2), Bound(type=1))],
     "invalid message: the bound is not a placeholder"),
    ("bound not a subscript", [A, var(3, Bound(type=3), Bound(type=1))],
     "invalid message: the bound is not a subscripted placeholder"),
    ("array id", [node("array_length", array_id=1)],
     "the Expression message does not contain the id of the array"),
    ("array without member", [node(), node("array_length")], NO_MEMBER),
    ("array of another kind", [ONE, node("array_length")], "invalid message"),
    ("variable id", [node("subscript", variable_id=1, subscript_ids=[0])],
     "Subscript message did not have a valid var id"),
    ("subscript id", [ARRAY, node("subscript", subscript_ids=[2])],
     "Subscript messsage had an invalid subscript id"),
    ("variable without member", [node(), node("subscript", subscript_ids=[0])], NO_MEMBER),
    ("variable of another kind", [ONE, node("subscript", subscript_ids=[0])], "invalid message"),
    ("unary operand", [node("unary_op", kind=1, operand_id=1)],
     "the Expression does not contain the id of the operand"),
    ("unary kind", [A, node("unary_op", kind=7)],
     "failed to decode the input buffer because it did not contain valid UnaryOp Protobuf message"),
    ("left id", [A, node("binary_op", kind=1, left_id=2)],
     "the Expression message does not contain the id of the left hand side"),
    ("right id", [A, node("binary_op", kind=2, right_id=2)],
     "the Expression message does not contain the id of the right hand side"),
    ("comparison as expression", [A, node("binary_op", kind=3)], BINARY_OP),
    ("binary kind", [A, node("binary_op", kind=0)], BINARY_OP),
    ("term id", [A, node("commutative_op", kind=1, term_ids=[0, 2])],
     "the Expression message contained an invalid operand id"),
    ("logical as expression", [A, node("commutative_op", kind=5, term_ids=[0])],
     "failed to decode the input buffer because it did not contain valid CommutativeOp Protobuf message"),
    ("reduction without index", [A, node("reduction_op", kind=1)],
     "the Expression message does not contain the id of the index"),
    ("index id", [A, node("reduction_op", kind=1, index=Index(element_id=2))],
     "the Expression message does not contain the id of the index"),
    ("index not an element", [A, node("reduction_op", kind=1, index=Index(element_id=0))],
     "failed to decode the input buffer because it did not contain valid Index Protobuf message"),
    ("condition id", [A, node("element", name="i", range=Range(end_id=0)),
                      node("reduction_op", kind=1, index=Index(element_id=1, condition_id=3))],
     "the Expression message did not contain the id of the condition"),
    ("reduction operand", [A, node("element", name="i", range=Range(end_id=0)),
                           node("reduction_op", kind=1, index=Index(element_id=1), operand_id=3)],
     "the Expression message does not contain the id of the operand"),
    ("reduction kind", [A, node("element", name="i", range=Range(end_id=0)),
                        node("reduction_op", kind=3, index=Index(element_id=1))],
     "failed to decode the input buffer because it did not contain valid ReductionOp Protobuf message"),
    ("cycle", [node("unary_op", kind=1)],
     "the node table refers back to a node that contains it (id 0)"),
    ("longer cycle", [A, node("commutative_op", kind=1, term_ids=[0, 2]), node("unary_op", kind=2, operand_id=1)],
     "the node table refers back to a node that contains it (id 2)"),
]


@pytest.mark.parametrize("table, text", [c[1:] for c in NODE_CASES], ids=[c[0] for c in NODE_CASES])
def test_malformed_expression_nodes(pb, table, text):
    with pytest.raises(DE) as info:
        kx.from_protobuf(as_objective(table)(pb))
    assert str(info.value) == text


COND_CASES = [
    ("root past the table", as_expr([A], root=1), BAD_ROOT),
    ("objective root past the table", as_objective([A], root=1), BAD_ROOT),
    ("expression failure gives way to the condition's",
     as_expr([node("number_lit", type=7)]), BINARY_OP),
    ("comparison kind", as_expr([A, node("binary_op", kind=9)]),
     "failed to decode the input buffer because it contained an invalid op in a conditional expr "
     "(BinaryOp that is not a logical operator"),
    ("logical kind", as_expr([A, node("commutative_op", kind=8, term_ids=[0])]),
     "failed to decode the input buffer because it contained an invalid op in a conditional expr "
     "(Commutative Op that is not a logical operator"),
    ("condition without member", as_expr([node()]), NO_MEMBER),
    ("logical term id", as_expr([node("commutative_op", kind=5, term_ids=[1])]),
     "the Expression message contained an invalid operand id"),
    ("comparison side", as_expr([node("binary_op", kind=4, left_id=0, right_id=1)]),
     "the Expression message does not contain the id of the right hand side"),
]


@pytest.mark.parametrize("build, text", [c[1:] for c in COND_CASES], ids=[c[0] for c in COND_CASES])
def test_malformed_expr_bodies(pb, build, text):
    with pytest.raises(DE) as info:
        kx.from_protobuf(build(pb))
    assert str(info.value) == text


def test_a_chain_deeper_than_the_depth_limit_is_refused(pb):
    table = [A] + [node("unary_op", kind=1, operand_id=k) for k in range(1500)]
    with pytest.raises(DE) as info:
        kx.from_protobuf(as_objective(table)(pb))
    assert str(info.value) == "the node table nests references more than 1000 levels deep"
    shallow = [A] + [node("unary_op", kind=1, operand_id=k) for k in range(900)]
    assert type(kx.from_protobuf(as_objective(shallow)(pb)).objective) is kx.AbsOp


# ---- the header and the model parts --------------------------------------------------------------

X = node("decision_var", type=1, name="x")


def constraint_body(pb, sense=1, left=True, right=True, forall=None):
    h = pb.Header(version=1)
    c = h.constraint
    c.name = "c"
    c.sense = sense
    if left:
        fill(c.left, [X], 0)(pb)
    if right:
        fill(c.right, [ONE], 0)(pb)
    if forall is not None:
        forall(pb, c.forall_list)
    return h.SerializeToString()


def test_versions_and_missing_body(pb):
    minimum = ("the input schema has an unsupported version: 0. The minimum supported version is 1. "
               "Please update the korvex to generate the model.")
    for data in [b"", pb.Header(id="x").SerializeToString()]:
        with pytest.raises(DE) as info:
            kx.from_protobuf(data)
        assert str(info.value) == minimum
    with pytest.raises(DE) as info:
        kx.from_protobuf(pb.Header(version=2).SerializeToString())
    assert str(info.value) == ("the input schema has an unsupported version: 2. The maximum supported "
                               "version is 1. Please update the korvex to receive the model")
    with pytest.raises(DE) as info:
        kx.from_protobuf(pb.Header(version=1).SerializeToString())
    assert str(info.value) == ("failed to decode the input buffer because it did not contain a "
                               "Problem message.")


@pytest.mark.parametrize("build, text", [
    (lambda pb: pb.Header(version=1, problem=pb.Problem(sense=3)),
     "failed to decode the input buffer because it did not contain a Protobuf message according to "
     "a problem sense."),
    (lambda pb: pb.Header(version=1, problem=pb.Problem(sense=2)),
     "failed to decode the input buffer because it did not contain a Protobuf message according to "
     "an objective function."),
    (lambda pb: pb.Header(version=1, constraint=pb.Constraint(sense=0)),
     "failed to decode the input buffer because it did not contain a Protobuf message according to "
     "a constraint equality."),
    (lambda pb: pb.Header(version=1, constraint=pb.Constraint(sense=1)),
     "failed to decode the input buffer because it did not contain the left hand side of a constraint."),
    (lambda pb: pb.Header(version=1, constraint=pb.Constraint(sense=1, left=pb.Expr(expr_nodes=[pb.ExprNode(placeholder=pb.Placeholder(name="a"))]))),
     "failed to decode the input buffer because it did not contain the right hand side of a constraint."),
    (lambda pb: pb.Header(version=1, custom_penalty_term=pb.CustomPenaltyTerm(name="t")),
     "failed to decode the input buffer because it did not contain the term of a custom penalty term."),
])
def test_malformed_model_parts(pb, build, text):
    with pytest.raises(DE) as info:
        kx.from_protobuf(build(pb).SerializeToString())
    assert str(info.value) == text


def test_a_failing_constraint_of_a_problem_fails_the_call(pb):
    h = pb.Header(version=1)
    h.problem.sense = 1
    fill(h.problem.objective_function, [ONE], 0)(pb)
    h.problem.constraints["b"].sense = 9
    with pytest.raises(DE) as info:
        kx.from_protobuf(h.SerializeToString())
    assert "a constraint equality" in str(info.value)


def test_forall_table_is_separate_from_the_sides(pb):
    def forall(pb, f):
        f.indices.add().element_id = 0  # position 0 of the sides, but the forall table is empty
    with pytest.raises(DE) as info:
        kx.from_protobuf(constraint_body(pb, forall=forall))
    assert str(info.value) == "the Expression message does not contain the id of the index"
    def with_condition(pb, f):
        f.expr_nodes.extend([A(pb), node("element", name="i", range=Range(end_id=0))(pb)])
        f.indices.add(element_id=1, condition_id=2)
    with pytest.raises(DE) as info:
        kx.from_protobuf(constraint_body(pb, forall=with_condition))
    assert str(info.value) == "the Expression message did not contain the id of the condition"


@pytest.mark.parametrize("build, exc, text", [
    (lambda pb: pb.Header(version=1, constraint=pb.Constraint(
        sense=1, left=pb.Expr(expr_nodes=[pb.ExprNode(number_lit=pb.NumberLit(type=2))]),
        right=pb.Expr(expr_nodes=[pb.ExprNode(number_lit=pb.NumberLit(type=2))]))).SerializeToString(),
     kx.ModelingError, "expression does not contain a decision variable"),
    (as_objective([node("number_lit", type=2, value=5), node("number_lit", type=2, value=2),
                   node("element", name="i", range=Range(start_id=0, end_id=1))]),
     ValueError, "`Range.start` (= 5) is larger than `Range.end` (= 2)"),
    (as_objective([X, node("unary_op", kind=6)]), kx.ModelingError,
     "the operand of the unary op contains a decision variable"),
    (as_objective([A, node("subscript", subscript_ids=[0])]), kx.ModelingError,
     "the scalar `Placeholder { name: a }` is not subscriptable"),
    (as_objective([ARRAY, node("array_length", axis=1)]), kx.ModelingError,
     "axis 1 is out of bounds for the axis of the array v"),
    # Operands are scalars, as the conversion from Python makes them.
    (as_objective([ARRAY]), kx.ModelingError,
     "the dimensionality of the Placeholder { name: v } must be zero, but is actually 1"),
    (as_objective([A, ARRAY, node("commutative_op", kind=1, term_ids=[0, 1])]), kx.ModelingError,
     "the dimensionality of the Placeholder { name: v } must be zero, but is actually 1"),
    (as_objective([ARRAY, node("element", name="i", range=Range(end_id=0))]), kx.ModelingError,
     "the dimensionality of the Placeholder { name: v } must be zero, but is actually 1"),
    (as_expr([ARRAY]), DE, BINARY_OP),
    # Bounds are read as the constructor reads them from Python.
    (as_objective([node("placeholder", name="N"), node("decision_var", type=1, name="y", shape_ids=[0, 0]),
                   node("number_lit", type=2), node("subscript", variable_id=1, subscript_ids=[2]),
                   node("decision_var", type=2, name="x", shape_ids=[0],
                        lower_bound=Bound(type=3, bound_id=3), upper_bound=Bound(type=1, bound_id=2)),
                   node("subscript", variable_id=4, subscript_ids=[2])]), kx.ModelingError,
     "only a subscripted placeholder can be used as the bound of a decision variable"),
    (lambda pb: constraint_body(pb, forall=lambda pb, f: (
        f.expr_nodes.extend([A(pb), node("element", name="i", range=Range(end_id=0))(pb)]),
        f.indices.add(element_id=1), f.indices.add(element_id=1))),
     TypeError, "failed to create a forall list object"),
])
def test_model_rules_apply_again(pb, build, exc, text):
    with pytest.raises(exc) as info:
        kx.from_protobuf(build(pb))
    assert str(info.value) == text


# ---- the wire format itself ----------------------------------------------------------------------

@pytest.mark.parametrize("data", [
    b"\x10",                              # truncated varint
    b"\x10" + b"\xff" * 10 + b"\x01",     # varint longer than ten bytes
    b"\x17\x01",                          # wire type 7
    b"\x16\x01",                          # wire type 6
    b"\x00\x01",                          # field number 0
    b"\x0a\x05abc",                       # length past the end
    b"\x0a\x02\xc3\x28",                  # a string that is not UTF-8
    b"\x0a\x03\xed\xa0\x80",              # an encoded surrogate
    b"\x0a\x02\xc0\x80",                  # an overlong form
    b"\x32\x04\x1a\x05\x12\x00",          # a nested length past its message
    b"\x7c",                              # an end of group without its start
    b"\x7b\x08\x01",                      # a group without its end
    b"\x7b" * 101 + b"\x7c" * 101 + b"\x10\x01",  # unknown groups nested too deep
])
def test_malformed_wire_is_one_message(pb, data):
    with pytest.raises(DE) as info:
        kx.from_protobuf(data)
    assert str(info.value) == DECODE
    with pytest.raises(Exception):
        pb.Header().ParseFromString(data)


def test_nesting_within_the_limit_is_read(pb):
    data = b"\x7b" * 50 + b"\x7c" * 50 + uint(2, 1) + delimited(6, delimited(3, delimited(2, delimited(1, b"a"))))
    pb.Header().ParseFromString(data)
    assert kx.is_same(kx.from_protobuf(data), kx.Placeholder("a"))


@pytest.mark.parametrize("buf, name", [(bytearray(b""), "bytearray"), (memoryview(b""), "memoryview"),
                                       ("", "str"), (None, "NoneType")])
def test_only_bytes_are_read(buf, name):
    with pytest.raises(TypeError) as info:
        kx.from_protobuf(buf)
    assert str(info.value) == f"argument 'buf': '{name}' object cannot be converted to 'PyBytes'"


def test_to_protobuf_lists_every_variant():
    with pytest.raises(TypeError) as info:
        kx.to_protobuf(kx.Placeholder("a", ndim=1))
    def line(variant, cause):
        return (f"\n- variant {variant} ({variant}): TypeError: failed to extract field "
                f"SerializableObject::{variant}.0, caused by {cause}")
    assert str(info.value) == (
        "argument 'obj': failed to extract enum SerializableObject ('Problem | Constraint | "
        "CustomPenaltyTerm | Expression | ConditionalExpr')"
        + line("Problem", "TypeError: 'Placeholder' object cannot be converted to 'Problem'")
        + line("Constraint", "TypeError: 'Placeholder' object cannot be converted to 'Constraint'")
        + line("CustomPenaltyTerm",
               "TypeError: 'Placeholder' object cannot be converted to 'CustomPenaltyTerm'")
        + line("Expression", "TypeError: failed to convert into expression.")
        + line("ConditionalExpr", "TypeError: failed to convert into a conditional expression."))
    x = kx.BinaryVar("x", shape=[3])
    with pytest.raises(TypeError) as info:
        kx.to_protobuf(x[:])
    assert ("- variant Expression (Expression): TypeError: failed to extract field "
            "SerializableObject::Expression.0, caused by ModelingError: dummy indexed BinaryVar with "
            "name 'x' must be called the `sum` or `prod` method to be converted into an expression."
            in str(info.value))
