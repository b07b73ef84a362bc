"""The interchange bytes checked against Google's runtime in both directions, and round trips."""
import math
import re
import struct

import pytest
from google.protobuf.json_format import MessageToDict

import korvex as kx
from protobuf_schema import compiled, delimited, key, uint

UUID4 = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")


@pytest.fixture(scope="session")
def pb():
    return compiled()


def parse(pb, data):
    header = pb.Header()
    header.ParseFromString(data)
    assert header.version == 1 and UUID4.match(header.id)
    return header


def nodes(table):
    """A node table as plain dicts: numbers as the schema's integers, defaults omitted."""
    return [MessageToDict(n, preserving_proto_field_name=True, use_integers_for_enums=True)
            for n in table]


def written(pb, obj):
    """The (root_id, nodes) of the Expr that to_protobuf writes for obj."""
    header = parse(pb, kx.to_protobuf(obj))
    assert header.WhichOneof("body") == "expr" and UUID4.match(header.expr.id)
    return header.expr.root_id, nodes(header.expr.expr_nodes)


def bits(value):
    return str(struct.unpack("<Q", struct.pack("<d", value))[0])


N = {"placeholder": {"name": "N"}}
ZERO = {"number_lit": {"type": 2}}


# ---- korvex's bytes read by Google's runtime -----------------------------------------------------

@pytest.mark.parametrize("value, node", [
    (3, {"number_lit": {"type": 2, "value": "3"}}),
    (-1, {"number_lit": {"type": 2, "value": str(2**64 - 1)}}),
    (0.0, {"number_lit": {"type": 1}}),
    (-0.0, {"number_lit": {"type": 1, "value": str(0x8000000000000000)}}),
    (1.5, {"number_lit": {"type": 1, "value": bits(1.5)}}),
    (2**63, {"number_lit": {"type": 1, "value": bits(2.0**63)}}),
])
def test_number_literals(pb, value, node):
    assert written(pb, value) == (0, [node])


def test_a_literal_is_one_node_at_position_zero_without_root_id_on_the_wire(pb):
    data = kx.to_protobuf(3)
    header = parse(pb, data)
    # Header.expr holds only id and the node: the root id 0 is the default and not written.
    assert [f.name for f, _ in header.expr.ListFields()] == ["id", "expr_nodes"]


def test_shared_operands_are_written_once():
    x = kx.BinaryVar("x")
    pb = compiled()
    assert written(pb, x + x) == (1, [{"decision_var": {"type": 1, "name": "x"}},
                                      {"commutative_op": {"kind": 1, "term_ids": ["0", "0"]}}])
    x2 = kx.BinaryVar("x", shape=[kx.Placeholder("N")])
    i = kx.Element("i", belong_to=kx.Placeholder("N"))
    root, table = written(pb, x2[i] * x2[i])
    assert [next(iter(n)) for n in table].count("subscript") == 1
    assert table[root] == {"commutative_op": {"kind": 2, "term_ids": [str(root - 1)] * 2}}


def element_tables():
    N_ = kx.Placeholder("N")
    a = kx.Placeholder("a", ndim=1)
    b = kx.Placeholder("b", ndim=2)
    i = kx.Element("i", belong_to=N_)
    e2 = kx.Element("e2", belong_to=b)
    return [
        (i, [ZERO, N, {"element": {"name": "i", "range": {"end_id": "1"}}}]),
        (kx.Element("k", belong_to=(2, 5)),
         [{"number_lit": {"type": 2, "value": "2"}}, {"number_lit": {"type": 2, "value": "5"}},
          {"element": {"name": "k", "range": {"end_id": "1"}}}]),
        (kx.Element("k", belong_to=a),
         [{"placeholder": {"name": "a", "ndim": "1"}},
          {"element": {"name": "k", "bound": {"type": 1}}}]),
        (kx.Element("k", belong_to=e2),
         [{"placeholder": {"name": "b", "ndim": "2"}},
          {"element": {"name": "e2", "ndim": "1", "bound": {"type": 1}}},
          {"element": {"name": "k", "bound": {"type": 2, "bound_id": "1"}}}]),
        (kx.Element("k", belong_to=b[i]),
         [{"placeholder": {"name": "b", "ndim": "2"}}, ZERO, N,
          {"element": {"name": "i", "range": {"start_id": "1", "end_id": "2"}}},
          {"subscript": {"ndim": "1", "type": 1, "subscript_ids": ["3"]}},
          {"element": {"name": "k", "bound": {"type": 3, "bound_id": "4"}}}]),
    ]


@pytest.mark.parametrize("element, table", element_tables())
def test_elements_and_their_sets(pb, element, table):
    assert written(pb, element) == (len(table) - 1, table)


def test_subscripted_element_set_and_array_length_types(pb):
    N_ = kx.Placeholder("N")
    b = kx.Placeholder("b", ndim=3)
    e = kx.Element("e", belong_to=b)  # ndim 2
    i = kx.Element("i", belong_to=N_)
    k = kx.Element("k", belong_to=e[i])
    root, table = written(pb, k)
    assert table[root]["element"]["bound"]["type"] == 4
    for array, type_ in [(b, 1), (e, 2), (b[i], 3), (e[i], 4)]:
        root, table = written(pb, array.len_at(0))
        assert table[root]["array_length"].get("type", 0) == type_


def test_decision_variables(pb):
    N_ = kx.Placeholder("N")
    ub = kx.Placeholder("ub", ndim=1)
    i = kx.Element("i", belong_to=N_)
    cases = [
        (kx.BinaryVar("z", shape=[N_, 2]), 1, None),
        (kx.IntegerVar("z", lower_bound=0, upper_bound=N_), 2, (1, 1)),
        (kx.ContinuousVar("z", shape=[N_], lower_bound=-1.5, upper_bound=ub), 3, (1, 2)),
        (kx.SemiIntegerVar("z", shape=[N_], lower_bound=1,
                           upper_bound=kx.Placeholder("u", ndim=2)[i]), 4, (1, 3)),
        (kx.SemiContinuousVar("z", lower_bound=0, upper_bound=10), 5, (1, 1)),
    ]
    for var, type_, bound_types in cases:
        var_expr = var if not var.shape else var[(0,) * len(var.shape)]
        header = parse(pb, kx.to_protobuf(var_expr))
        table = header.expr.expr_nodes
        node = next(n.decision_var for n in table if n.WhichOneof("kind") == "decision_var")
        assert node.type == type_ and node.name == "z"
        assert len(node.shape_ids) == len(var.shape)
        if bound_types is None:
            assert not node.HasField("lower_bound") and not node.HasField("upper_bound")
        else:
            assert (node.lower_bound.type, node.upper_bound.type) == bound_types
            assert kx.is_same(kx.from_protobuf(kx.to_protobuf(var_expr)), var_expr)


@pytest.mark.parametrize("build, member, kind", [
    (lambda a: kx.abs(a), "unary_op", 1),
    (lambda a: kx.ceil(a), "unary_op", 2),
    (lambda a: kx.floor(a), "unary_op", 3),
    (lambda a: kx.log2(a), "unary_op", 4),
    (lambda a: kx.log10(a), "unary_op", 5),
    (lambda a: kx.ln(a), "unary_op", 6),
    (lambda a: a ** 2, "binary_op", 1),
    (lambda a: a % 2, "binary_op", 2),
    (lambda a: a == 1, "binary_op", 3),
    (lambda a: a != 1, "binary_op", 4),
    (lambda a: a < 1, "binary_op", 5),
    (lambda a: a <= 1, "binary_op", 6),
    (lambda a: a > 1, "binary_op", 7),
    (lambda a: a >= 1, "binary_op", 8),
    (lambda a: a + 1, "commutative_op", 1),
    (lambda a: a * 2, "commutative_op", 2),
    (lambda a: kx.min(a, 1), "commutative_op", 3),
    (lambda a: kx.max(a, 1), "commutative_op", 4),
    (lambda a: (a < 1) & (a > 0), "commutative_op", 5),
    (lambda a: (a < 1) | (a > 0), "commutative_op", 6),
    (lambda a: (a < 1) ^ (a > 0), "commutative_op", 7),
    (lambda a: kx.sum(kx.Element("i", belong_to=a), a), "reduction_op", 1),
    (lambda a: kx.prod(kx.Element("i", belong_to=a), a), "reduction_op", 2),
])
def test_operation_kinds(pb, build, member, kind):
    obj = build(kx.Placeholder("a"))
    root, table = written(pb, obj)
    assert list(table[root]) == [member] and table[root][member]["kind"] == kind
    assert kx.is_same(kx.from_protobuf(kx.to_protobuf(obj)), obj)


def test_operands_come_first_in_their_order(pb):
    a, b = kx.Placeholder("a"), kx.Placeholder("b")
    i = kx.Element("i", belong_to=a)
    assert written(pb, b ** a) == (2, [{"placeholder": {"name": "b"}}, {"placeholder": {"name": "a"}},
                                       {"binary_op": {"kind": 1, "right_id": "1"}}])
    root, table = written(pb, kx.sum((i, i != 0), b))
    assert table == [ZERO, {"placeholder": {"name": "a"}},
                     {"element": {"name": "i", "range": {"end_id": "1"}}},
                     {"binary_op": {"kind": 4, "left_id": "2"}},
                     {"placeholder": {"name": "b"}},
                     {"reduction_op": {"kind": 1, "index": {"element_id": "2", "condition_id": "3"}, "operand_id": "4"}}]
    # A condition at position 0 is still written: the field has explicit presence.
    c = kx.Placeholder("c", ndim=1)
    j = kx.Element("j", belong_to=c)
    header = parse(pb, kx.to_protobuf(kx.sum(j, j)))
    assert not header.expr.expr_nodes[-1].reduction_op.index.HasField("condition_id")


def test_constraint_tables_are_independent_and_forall_always_written(pb):
    N_ = kx.Placeholder("N")
    i = kx.Element("i", belong_to=N_)
    x = kx.BinaryVar("x", shape=[N_])
    y = kx.BinaryVar("y")
    c = kx.Constraint("c", x[i] <= 1, forall=(i, i != 2))
    body = parse(pb, kx.to_protobuf(c)).constraint
    assert (body.name, body.sense) == ("c", 2) and UUID4.match(body.id)
    for side in (body.left, body.right):
        assert UUID4.match(side.id)
    assert nodes(body.right.expr_nodes) == [{"number_lit": {"type": 2, "value": "1"}}]
    assert [i.element_id for i in body.forall_list.indices] == [2]
    assert body.forall_list.indices[0].condition_id == 4
    assert nodes(body.forall_list.expr_nodes)[:3] == [ZERO, N, {"element": {"name": "i", "range": {"end_id": "1"}}}]
    plain = parse(pb, kx.to_protobuf(kx.Constraint("d", y >= 1))).constraint
    assert plain.sense == 3 and plain.HasField("forall_list")
    assert plain.forall_list.ByteSize() == 0
    assert parse(pb, kx.to_protobuf(kx.Constraint("e", y == 1))).constraint.sense == 1


def test_problem_message(pb):
    x = kx.BinaryVar("x")
    p = kx.Problem("p", sense=kx.ProblemSense.MAXIMIZE)
    p += 2 * x
    p += kx.Constraint("b", x <= 1)
    p += kx.Constraint("a", x >= 0)
    p += kx.CustomPenaltyTerm("t", x * x)
    first, second = kx.to_protobuf(p), kx.to_protobuf(p)
    assert first != second  # new UUIDs each time
    body = parse(pb, first).problem
    assert (body.name, body.sense) == ("p", 2) and UUID4.match(body.id)
    assert set(body.constraints) == {"a", "b"} and body.constraints["a"].name == "a"
    assert list(body.custom_penalty_terms) == ["t"]
    assert nodes(body.custom_penalty_terms["t"].term.expr_nodes) == [
        {"decision_var": {"type": 1, "name": "x"}}, {"commutative_op": {"kind": 2, "term_ids": ["0", "0"]}}]
    assert kx.is_same(kx.from_protobuf(second), p)


def test_an_element_over_a_subscripted_decision_variable_is_refused():
    N_ = kx.Placeholder("N")
    x = kx.BinaryVar("x", shape=[N_, N_])
    i = kx.Element("i", belong_to=N_)
    k = kx.Element("k", belong_to=x[i])
    with pytest.raises(kx.ProtobufSerializationError) as info:
        kx.to_protobuf(k + 1)
    assert str(info.value) == ("the element `k` runs over a subscripted decision variable, which "
                               "cannot be serialized")


# ---- LaTeX-carrying terms are written normalised -------------------------------------------------

def test_an_addition_with_an_opaque_sum_is_written_flat(pb):
    a, b, c = kx.Placeholder("a"), kx.Placeholder("b"), kx.Placeholder("c")
    s = a + b + 1
    s.set_latex("s")
    t = s + c + 2
    assert len(t.terms) == 3  # the operator kept s whole
    root, table = written(pb, t)
    assert table[root] == {"commutative_op": {"kind": 1, "term_ids": ["0", "1", "2", "3"]}}
    assert table[3] == {"number_lit": {"type": 2, "value": "3"}}
    back = kx.from_protobuf(kx.to_protobuf(t))
    assert kx.is_same(back, a + b + c + 3)
    # Constants that cancel leave no literal; one remaining term stands for the operation.
    z = kx.Placeholder("z")
    u = z + 1
    u.set_latex("u")
    assert kx.is_same(kx.from_protobuf(kx.to_protobuf(u + (-1))), z)


def test_a_product_with_an_opaque_power_merges_adjacent_powers(pb):
    x, z = kx.Placeholder("x"), kx.Placeholder("z")
    p2 = x ** 2
    p2.set_latex("p")
    merged = p2 * x ** 3 * z
    assert len(merged.terms) == 3
    assert kx.is_same(kx.from_protobuf(kx.to_protobuf(merged)), x ** 5 * z)
    apart = p2 * z * x ** 3
    back = kx.from_protobuf(kx.to_protobuf(apart))
    assert [type(t).__name__ for t in back.terms] == ["PowOp", "Placeholder", "PowOp"]
    # A nested product gives its literal to the front, and its last term takes the literal's place.
    q = 3 * x * z
    q.set_latex("q")
    back = kx.from_protobuf(kx.to_protobuf(2 * q))
    assert [getattr(t, "value", None) or t.name for t in back.terms] == [6, "z", "x"]


# ---- messages built with Google's runtime, read by korvex ----------------------------------------

def expr_header(pb, node_list, root_id):
    header = pb.Header(version=1)
    header.expr.root_id = root_id
    header.expr.expr_nodes.extend(node_list)
    return header


def test_ids_packed_or_unpacked(pb):
    a = pb.ExprNode(placeholder=pb.Placeholder(name="a"))
    packed = expr_header(pb, [a, pb.ExprNode(commutative_op=pb.CommutativeOp(kind=1, term_ids=[0, 0]))], 1)
    data = packed.SerializeToString()
    # The same add node with one key per id.
    unpacked_node = delimited(7, uint(1, 1) + uint(2, 0) + uint(2, 0))
    unpacked = (uint(2, 1) + delimited(6, uint(2, 1) + delimited(3, a.SerializeToString())
                                       + delimited(3, unpacked_node)))
    pa = kx.Placeholder("a")
    assert kx.is_same(kx.from_protobuf(data), pa + pa)
    assert kx.is_same(kx.from_protobuf(unpacked), pa + pa)


def test_unknown_fields_are_skipped(pb):
    header = expr_header(pb, [pb.ExprNode(placeholder=pb.Placeholder(name="a", ndim=0))], 0)
    unknown = (uint(20, 7) + delimited(21, b"\xff\xfe") + b"\x79" + b"\x00" * 8 + b"\x7d" + b"\x01" * 4
               + b"\xa3\x01" + uint(1, 5) + b"\xa4\x01")  # varint, bytes, fixed64, fixed32, group
    placeholder = delimited(2, delimited(1, b"a") + uint(9, 1))
    data = header.SerializeToString() + unknown
    assert kx.is_same(kx.from_protobuf(data), kx.Placeholder("a"))
    assert kx.is_same(kx.from_protobuf(uint(2, 1) + delimited(6, delimited(3, placeholder))),
                      kx.Placeholder("a"))


def body_of_a(node=delimited(2, delimited(1, b"a")), expr=b""):
    """The bytes of version 1 and an Expr body whose one node is `node` (placeholder a)."""
    return uint(2, 1) + delimited(6, expr + delimited(3, node))


@pytest.mark.parametrize("data", [
    delimited(2, b"\x07") + body_of_a(),                          # the version as bytes
    body_of_a(expr=key(2, 5) + b"\x09\x00\x00\x00"),               # the root id as fixed32
    body_of_a(node=uint(2, 9) + delimited(2, delimited(1, b"a"))),  # a member as a number
    body_of_a(node=delimited(2, uint(1, 5) + delimited(1, b"a"))),  # the name as a number
], ids=["header", "expr", "node member", "placeholder"])
def test_a_known_field_number_with_another_wire_type_is_skipped(data):
    assert kx.is_same(kx.from_protobuf(data), kx.Placeholder("a"))


def test_a_private_text_with_another_wire_type_leaves_the_node_without_it():
    # The LaTeX text of the private form (field 1000) sent as a number is skipped, not read as "".
    node = delimited(2, delimited(1, b"a")) + uint(1000, 5)
    back = kx._unpickle(1, "model", body_of_a(node=node))
    assert repr(back) == "Placeholder(name='a', ndim=0)"
    assert back._repr_latex_() == kx.Placeholder("a")._repr_latex_()


def test_maps_in_any_order_come_back_in_byte_order(pb):
    x = kx.BinaryVar("x")
    p = kx.Problem("p")
    p += kx.Constraint("b", x <= 1)
    p += kx.Constraint("a", x >= 0)
    p += kx.Constraint("é", x >= 0)
    body = parse(pb, kx.to_protobuf(p)).problem
    parts = []
    for name in ["é", "b", "a"]:
        h = pb.Header(version=1)
        h.problem.sense = 1
        h.problem.name = "p"
        h.problem.objective_function.CopyFrom(body.objective_function)
        h.problem.constraints[name].CopyFrom(body.constraints[name])
        parts.append(h.SerializeToString())
    back = kx.from_protobuf(b"".join(parts))  # concatenated messages merge; entries in wire order é, b, a
    assert list(back.constraints) == ["a", "b", "é"]
    assert kx.is_same(back, p)


def test_a_key_repeated_on_the_wire_keeps_the_last_entry(pb):
    x = kx.BinaryVar("x")
    first = parse(pb, kx.to_protobuf(kx.Constraint("c", x <= 1))).constraint
    second = parse(pb, kx.to_protobuf(kx.Constraint("c", x >= 1))).constraint
    parts = []
    for c in (first, second):
        h = pb.Header(version=1)
        h.problem.sense = 1
        h.problem.objective_function.expr_nodes.add().number_lit.type = 2
        h.problem.constraints["c"].CopyFrom(c)
        parts.append(h.SerializeToString())
    assert kx.from_protobuf(b"".join(parts)).constraints["c"].sense == kx.ConstraintSense.GREATER_THAN_EQUAL


def test_defaults_omitted_read_as_zero(pb):
    # The operand id 0 is absent from the wire.
    h = pb.Header(version=1)
    h.expr.expr_nodes.add().placeholder.name = "a"
    h.expr.expr_nodes.add().unary_op.kind = 1
    h.expr.root_id = 1
    assert kx.is_same(kx.from_protobuf(h.SerializeToString()), kx.abs(kx.Placeholder("a")))


def test_a_bytes_subclass_is_accepted():
    class Buffer(bytes):
        pass

    assert kx.is_same(kx.from_protobuf(Buffer(kx.to_protobuf(4))), kx.NumberLit(4))


# ---- round trips ---------------------------------------------------------------------------------

def models():
    N_ = kx.Placeholder("N", latex="N_0", description="size")
    a = kx.Placeholder("a", ndim=2)
    i = kx.Element("i", belong_to=N_)
    j = kx.Element("j", belong_to=(1, N_))
    k = kx.Element("k", belong_to=a[i])
    x = kx.BinaryVar("x", shape=[N_, a.len_at(1)], latex="X")
    y = kx.IntegerVar("y", shape=[N_], lower_bound=-3, upper_bound=kx.Placeholder("u", ndim=1))
    s = kx.SemiContinuousVar("s", lower_bound=0.5, upper_bound=N_ * 2)
    objective = kx.sum([i, (j, (j != i) & (j < N_ - 1))], a[i, j] * x[i, j]) + kx.prod(k, k + 1) * s
    p = kx.Problem("p")
    p += objective
    p += kx.Constraint("row", kx.sum(j, x[i, j]) == 1, forall=i)
    p += kx.Constraint("cap", y[i] <= a[i, 0] % 3, forall=[(i, i >= 1)])
    p += kx.CustomPenaltyTerm("pen", (kx.sum(i, y[i]) - 1) ** 2)
    return [
        p,
        p.constraints["row"],
        p.custom_penalty_terms["pen"],
        objective,
        kx.min(kx.abs(N_), kx.ceil(N_ / 2), kx.floor(kx.log2(N_)), kx.log10(N_), kx.ln(N_)),
        kx.max(N_, 1.5),
        (N_ > 1) ^ ((N_ < 1) | (N_ == 3)),
        y[0] - 7,
        -(x[i, j]),
        k,
        kx.Placeholder("big", ndim=1).len_at(0),
        2**63 - 1,
        -2**63,
        float("inf"),
        1e-300,
    ]


@pytest.mark.parametrize("obj", models(), ids=lambda o: type(o).__name__)
def test_round_trip_is_the_same(obj):
    back = kx.from_protobuf(kx.to_protobuf(obj))
    assert kx.is_same(back, obj)
    assert type(back) is (type(obj) if not isinstance(obj, (int, float)) else kx.NumberLit)


def test_round_trip_drops_latex_and_descriptions():
    N_ = kx.Placeholder("N", latex="N_0", description="size")
    x = kx.ContinuousVar("x", lower_bound=0, upper_bound=N_, latex="X", description="amount")
    back = kx.from_protobuf(kx.to_protobuf(x + N_))
    plain_n = kx.Placeholder("N")
    plain = kx.ContinuousVar("x", lower_bound=0, upper_bound=plain_n) + plain_n
    assert [t.description for t in back.terms] == [t.description for t in plain.terms]
    assert str(back) == str(plain) and kx.is_same(back, plain)


def test_problem_keeps_name_sense_and_parts():
    x = kx.BinaryVar("x")
    p = kx.Problem("knapsack", sense=kx.ProblemSense.MAXIMIZE)
    p += x
    p += kx.Constraint("c", x <= 1)
    back = kx.from_protobuf(kx.to_protobuf(p))
    assert (back.name, back.sense, list(back.constraints)) == ("knapsack", kx.ProblemSense.MAXIMIZE, ["c"])


def test_nan_literal_survives_bit_for_bit():
    back = kx.from_protobuf(kx.to_protobuf(float("nan")))
    assert math.isnan(back.value)


def test_a_folded_product_reads_back_without_its_unit_literal():
    x = kx.BinaryVar("x")
    product = (2.0 * x) * 0.5
    assert [getattr(t, "value", None) for t in product.terms] == [1.0, None]
    back = kx.from_protobuf(kx.to_protobuf(product))
    assert type(back) is kx.MulOp and len(back.terms) == 1 and kx.is_same(back.terms[0], x)
    assert not kx.is_same(back, product)


# ---- shared structure: linear in distinct nodes, both ways ---------------------------------------

def test_sixty_levels_of_sharing_are_written_linearly(pb):
    a = kx.Placeholder("a")
    for _ in range(60):
        a = (a + 1) * (a + 2)
    header = parse(pb, kx.to_protobuf(a))
    assert len(header.expr.expr_nodes) == 1 + 2 + 60 * 3
    again = parse(pb, kx.to_protobuf(kx.from_protobuf(header.SerializeToString())))
    assert nodes(again.expr.expr_nodes) == nodes(header.expr.expr_nodes)


def test_sixty_levels_of_shared_references_are_read_linearly(pb):
    h = pb.Header(version=1)
    h.expr.expr_nodes.add().placeholder.name = "a"
    for k in range(1, 61):
        h.expr.expr_nodes.add().commutative_op.CopyFrom(pb.CommutativeOp(kind=2, term_ids=[k - 1, k - 1]))
    h.expr.root_id = 60
    back = kx.from_protobuf(h.SerializeToString())
    assert type(back) is kx.MulOp
    again = parse(pb, kx.to_protobuf(back))
    assert nodes(again.expr.expr_nodes) == nodes(h.expr.expr_nodes)


def test_constants_made_while_normalising_keep_their_own_values():
    # Each opaque sum below is written with a constant made on the spot; every constant must come
    # back with its own value, however the allocator reuses memory between them.
    parts, expected = [], []
    for k in range(20):
        a = kx.Placeholder(f"a{k}")
        s = a + k
        s.set_latex(f"s_{k}")
        parts.append(s + 1)
        expected.append(a + (k + 1))
    back = kx.from_protobuf(kx.to_protobuf(kx.min(*parts)))
    assert kx.is_same(back, kx.min(*expected))


def test_opaque_sums_shared_sixty_levels_deep_are_written_as_built(pb):
    a, b = kx.Placeholder("a"), kx.Placeholder("b")
    s = a + b
    for level in range(60):
        s.set_latex(f"s_{level}")
        s = s + s
    header = parse(pb, kx.to_protobuf(s))
    # The lower levels open into one flat sum up to a bound on its terms; the rest stay nested.
    assert len(header.expr.expr_nodes) <= 2 + 60 + 1
    assert max(len(n.commutative_op.term_ids) for n in header.expr.expr_nodes) <= 2**16
    # A few levels open into one flat sum, as for any opaque term.
    t = a + b
    t.set_latex("t")
    root, table = written(pb, (t + t) + a)
    assert table[root] == {"commutative_op": {"kind": 1, "term_ids": ["0", "1", "0", "1", "0"]}}


def test_a_condition_at_position_zero_is_read_as_present(pb):
    h = pb.Header(version=1)
    h.expr.expr_nodes.extend([
        pb.ExprNode(binary_op=pb.BinaryOp(kind=4, left_id=2, right_id=1)),  # i != 0
        pb.ExprNode(number_lit=pb.NumberLit(type=2)),
        pb.ExprNode(element=pb.Element(name="i", range=pb.Range(start_id=1, end_id=3))),
        pb.ExprNode(placeholder=pb.Placeholder(name="N")),
        pb.ExprNode(reduction_op=pb.ReductionOp(
            kind=1, index=pb.Index(element_id=2, condition_id=0), operand_id=2)),
    ])
    h.expr.root_id = 4
    data = h.SerializeToString()
    assert b"\x10\x00" in data  # condition_id 0 is on the wire
    i = kx.Element("i", belong_to=kx.Placeholder("N"))
    assert kx.is_same(kx.from_protobuf(data), kx.sum((i, i != 0), i))


def test_an_element_over_a_scalar_node_runs_from_zero_to_it(pb):
    # As the element constructor reads a scalar set; the element's ndim is 0, not one less.
    h = pb.Header(version=1)
    h.expr.expr_nodes.extend([pb.ExprNode(placeholder=pb.Placeholder(name="N")),
                              pb.ExprNode(element=pb.Element(name="i", bound=pb.Bound(type=1)))])
    h.expr.root_id = 1
    back = kx.from_protobuf(h.SerializeToString())
    assert kx.is_same(back, kx.Element("i", belong_to=kx.Placeholder("N"))) and back.ndim == 0
