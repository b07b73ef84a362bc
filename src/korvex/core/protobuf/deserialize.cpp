// The deserializer. A node table is rebuilt position by position: each position is rebuilt once
// and its immutable result shared by every reference to it, so a table whose node k refers twice
// to node k - 1 costs k rebuilds, not 2^k. A reference back to a node still being rebuilt is a
// cycle and refused, and so is a chain of references deeper than the tree depth limit.
#include "korvex/core/protobuf/deserialize.hpp"

#include <cstring>

#include "korvex/core/expression/arithmetic.hpp"
#include "korvex/core/expression/operand.hpp"

namespace korvex {
namespace {

// Every failure of decoding the table is reported with ErrorKind::ProtobufDeserialization, the
// message text being the only difference.
Error format_error(std::string message) {
  return make_error(ErrorKind::ProtobufDeserialization, std::move(message));
}

constexpr const char* kNoMember =
    "failed to decode the input buffer because it did not contain valid Protobuf message";
constexpr const char* kInvalid = "invalid message";
constexpr const char* kBadLeft =
    "the Expression message does not contain the id of the left hand side";
constexpr const char* kBadRight =
    "the Expression message does not contain the id of the right hand side";
constexpr const char* kBadOperand = "the Expression message does not contain the id of the operand";
constexpr const char* kBadTerm = "the Expression message contained an invalid operand id";
constexpr const char* kBadIndex = "the Expression message does not contain the id of the index";
constexpr const char* kInvalidBinaryOp =
    "failed to decode the input buffer because it did not contain valid BinaryOp Protobuf message";

// Rebuilds the nodes of one message's node table. Per position it keeps a state and a cached
// result, separately for the expression and the condition reading, because a BinaryOp or
// CommutativeOp position can be read either way by its kind. It holds a reference to the node
// list, which must outlive it.
class TableReader {
 public:
  // Every position starts kFresh with an empty slot. Ids taken from messages are unchecked, so
  // callers test has() before member(), expr() or cond().
  explicit TableReader(const std::vector<pb::ExprNode>& nodes)
      : nodes_(nodes),
        expr_state_(nodes.size(), kFresh),
        cond_state_(nodes.size(), kFresh),
        exprs_(nodes.size()),
        conds_(nodes.size()) {}

  bool has(uint64_t position) const { return position < nodes_.size(); }
  // The index of the node's oneof alternative, compared against the pb::k* member constants.
  size_t member(uint64_t position) const { return nodes_[position].kind.index(); }

  // The expression at a valid position.
  Result<Expr> expr(uint64_t position) {
    // The cached value includes the node's texts, added only in the exact form, so every later
    // reference sees them too.
    return once(position, expr_state_, exprs_, [&]() -> Result<Expr> {
      KX_TRY_ASSIGN(e, rebuild_expr(position));
      if (!exact_) return e;
      return with_texts(std::move(e), nodes_[position]);
    });
  }
  // The expression at a valid position where an operand is meant: an array (a placeholder,
  // variable or subscript with axes left) is refused as the conversion from Python refuses it.
  Result<Expr> scalar(uint64_t position) {
    // The array check runs on the cached expression, so a position used once as an array and once
    // as an operand is rebuilt once and refused only where an operand is meant.
    KX_TRY_ASSIGN(e, expr(position));
    return as_scalar(e);
  }
  // The condition at a valid position.
  Result<Cond> cond(uint64_t position) {
    // Only the LaTeX text is attached to a condition; a description is not read here.
    return once(position, cond_state_, conds_, [&]() -> Result<Cond> {
      KX_TRY_ASSIGN(c, rebuild_cond(position));
      if (!exact_ || !nodes_[position].latex) return c;
      return with_latex(c, nodes_[position].latex);
    });
  }

  // An index item of a forall entry or a reduction: an element and an optional condition.
  Result<ForallItem> index(const pb::Index& index) {
    // The element id is checked to be an Element node before any rebuild. Without a condition id,
    // the condition stays an empty Cond.
    if (!has(index.element_id)) return format_error(kBadIndex);
    if (member(index.element_id) != pb::kElement) {
      return format_error(
          "failed to decode the input buffer because it did not contain valid Index Protobuf "
          "message");
    }
    KX_TRY_ASSIGN(element, expr(index.element_id));
    Cond condition;
    if (index.condition_id) {
      if (!has(*index.condition_id)) {
        return format_error("the Expression message did not contain the id of the condition");
      }
      KX_TRY_ASSIGN(c, cond(*index.condition_id));
      condition = std::move(c);
    }
    return ForallItem{std::move(element), std::move(condition)};
  }

 private:
  // kBusy marks a position whose rebuild is still on the current chain of calls.
  enum State : uint8_t { kFresh, kBusy, kDone };

  // The node with the texts of its message (the private form only).
  static Result<Expr> with_texts(Expr e, const pb::ExprNode& m) {
    if (m.latex) e = with_latex(e, m.latex);
    if (!m.description) return e;
    return with_description(e, m.description);
  }

  // Read once when the reader is built, so all of one table is rebuilt in the same form.
  const bool exact_ = pb::ExactForm::active();

  // The failures of once(), apart from it: once() is on the path of every level of a deep table,
  // so its frame holds none of their texts.
  [[gnu::noinline]] static Error refers_back(uint64_t position) {
    return format_error("the node table refers back to a node that contains it (id " +
                        std::to_string(position) + ")");
  }
  [[gnu::noinline]] static Error nested_too_deep() {
    return format_error("the node table nests references more than " + std::to_string(kMaxDepth) +
                        " levels deep");
  }
  // A tree deeper than the limit is a property of the table, not of a model rule.
  [[gnu::noinline]] static Error as_table_error(Error error) {
    // Only Recursion errors are renamed, keeping their message; any other error passes through
    // unchanged.
    if (error.kind == ErrorKind::Recursion) error = format_error(error.message);
    return error;
  }

  // The checks run in order. A finished position returns its cached result before the busy and
  // depth tests, so shared nodes never count as cycles. Example: if node 0 refers to itself, the
  // inner call finds it kBusy and fails. On failure the position stays kBusy and nothing is
  // cached.
  template <class T, class F>
  Result<T> once(uint64_t position, std::vector<State>& state, std::vector<T>& done, F&& build) {
    if (state[position] == kDone) return done[position];
    if (state[position] == kBusy) return refers_back(position);
    // depth_ counts the rebuilds currently open. A chain of kMaxDepth nested references is refused
    // before the next level begins.
    if (depth_ >= kMaxDepth) return nested_too_deep();
    state[position] = kBusy;
    ++depth_;
    Result<T> result = build();
    --depth_;
    if (!result) return as_table_error(std::move(result).error());
    state[position] = kDone;
    done[position] = *result;
    return result;
  }

  // Each id is checked and read as a scalar in order. The first bad id or failing rebuild stops
  // the list.
  Result<std::vector<Expr>> exprs(const std::vector<uint64_t>& ids, const char* bad_id) {
    std::vector<Expr> out;
    out.reserve(ids.size());
    for (uint64_t id : ids) {
      if (!has(id)) return format_error(bad_id);
      KX_TRY_ASSIGN(e, scalar(id));
      out.push_back(std::move(e));
    }
    return out;
  }

  // A node that names an array (a set, an array length's array, a subscripted variable): it must
  // be of one of the given members.
  Result<Expr> array_node(uint64_t id, std::initializer_list<size_t> members) {
    // The caller has already checked the id. An empty oneof gives the kNoMember text, and a member
    // outside the list gives kInvalid.
    size_t m = member(id);
    if (m == pb::kNoMember) return format_error(kNoMember);
    for (size_t allowed : members) {
      if (m == allowed) return expr(id);
    }
    return format_error(kInvalid);
  }

  Result<Bound> decision_var_bound(const pb::Bound& bound) {
    // Type 1 accepts any node, type 2 only a placeholder node and type 3 only a subscript node.
    // The member test runs before the node is rebuilt.
    if (bound.type < 1 || bound.type > 3) {
      return format_error(
          "failed to decode the input buffer because it did not contain a Protobuf message "
          "according to the type of a decision variable bound.");
    }
    if (!has(bound.bound_id)) {
      return format_error("the DecisionVarBound message does not contain the id of the bound");
    }
    if (bound.type == 2 && member(bound.bound_id) != pb::kPlaceholder) {
      return format_error("invalid message: the bound is not a placeholder");
    }
    if (bound.type == 3 && member(bound.bound_id) != pb::kSubscript) {
      return format_error("invalid message: the bound is not a subscripted placeholder");
    }
    KX_TRY_ASSIGN(value, expr(bound.bound_id));
    // Classified as a bound given from Python is: a scalar is an expression bound.
    if (ndim_of(*value) == 0) return Bound{Bound::Kind::Expression, std::move(value)};
    // Reached only with ndim above 0, so this is a placeholder with axes.
    if (value->kind() == ExprKind::Placeholder) return Bound{Bound::Kind::Placeholder, value};
    if (const auto* s = value->get_if<Subscript>()) {
      // A subscript with axes left over a placeholder; one over any other variable is a modeling
      // error, not a format error.
      if (s->variable->kind() == ExprKind::Placeholder) return Bound{Bound::Kind::Subscript, value};
      return modeling_error(
          "only a subscripted placeholder can be used as the bound of a decision variable");
    }
    return modeling_error("the input object is not used as the bound of a decision variable");
  }

  Result<Expr> rebuild_element(const pb::Element& m) {
    BelongTo set;
    // Alternative 4 holds a pb::Range and alternative 3 a pb::Bound naming an array node; any
    // other alternative is refused.
    switch (m.belong_to.index()) {
      case 4: {
        const pb::Range& r = std::get<4>(m.belong_to);
        if (!has(r.start_id)) {
          return format_error(
              "the Expression message does not contain the id of the start of the range");
        }
        if (!has(r.end_id)) {
          return format_error(
              "the Expression message does not contain the id of the end of the range");
        }
        KX_TRY_ASSIGN(start, scalar(r.start_id));
        KX_TRY_ASSIGN(end, scalar(r.end_id));
        // make_range can refuse the pair, and its error is passed on.
        KX_TRY_ASSIGN(range, make_range(std::move(start), std::move(end)));
        set = std::move(range);
        break;
      }
      case 3: {
        const pb::Bound& b = std::get<3>(m.belong_to);
        if (!has(b.bound_id)) {
          return format_error(
              "the Expression message does not contain the id of the start of the range");
        }
        KX_TRY_ASSIGN(array,
                      array_node(b.bound_id, {pb::kPlaceholder, pb::kElement, pb::kSubscript}));
        // Example: a bound naming a scalar n becomes the range from 0 to n, while an array with
        // axes is the set itself.
        if (ndim_of(*array) == 0) {
          // A scalar set is the range from 0 to it, as the element constructor reads one.
          KX_TRY_ASSIGN(range, make_range(int_expr(0), std::move(array)));
          set = std::move(range);
        } else {
          set = std::move(array);
        }
        break;
      }
      default:
        return format_error(kNoMember);
    }
    // The texts are passed empty here; in the exact form, expr() adds the message's texts
    // afterwards.
    return make_element(m.name, std::move(set), std::nullopt, std::nullopt);
  }

  Result<Expr> rebuild_decision_var(const pb::DecisionVar& m) {
    KX_TRY_ASSIGN(shape,
                  exprs(m.shape_ids, "Decision var messsage had an invalid shape element id"));
    // Type 1 needs only the shape, so bound fields are not read for it. The missing-bound checks
    // then come before the type range check, so a message with a bad type and no bound reports the
    // missing bound.
    if (m.type == 1) {
      return make_decision_var(VarKind::Binary, m.name, std::move(shape), {}, {}, std::nullopt,
                               std::nullopt);
    }
    if (!m.lower_bound)
      return format_error("the DecisionVar message does not contain the lower bound");
    if (!m.upper_bound)
      return format_error("the DecisionVar message does not contain the upper bound");
    if (m.type < 1 || m.type > 5) {
      return format_error(
          "failed to decode the input buffer because it did not contain valid DecisionVar "
          "Protobuf message");
    }
    KX_TRY_ASSIGN(lower, decision_var_bound(*m.lower_bound));
    KX_TRY_ASSIGN(upper, decision_var_bound(*m.upper_bound));
    // Indexed by type - 2: type 2 is Integer, 3 Continuous, 4 SemiInteger and 5 SemiContinuous.
    static constexpr VarKind kKinds[] = {VarKind::Integer, VarKind::Continuous,
                                         VarKind::SemiInteger, VarKind::SemiContinuous};
    return make_decision_var(kKinds[m.type - 2], m.name, std::move(shape), std::move(lower),
                             std::move(upper), std::nullopt, std::nullopt);
  }

  Result<Expr> rebuild_subscript(const pb::Subscript& m) {
    if (!has(m.variable_id)) return format_error("Subscript message did not have a valid var id");
    // The variable and the subscripts are rebuilt first, so their own errors come before the test
    // that the variable has axes.
    KX_TRY_ASSIGN(variable, array_node(m.variable_id, {pb::kPlaceholder, pb::kElement,
                                                       pb::kDecisionVar, pb::kSubscript}));
    KX_TRY_ASSIGN(subscripts,
                  exprs(m.subscript_ids, "Subscript messsage had an invalid subscript id"));
    if (ndim_of(*variable) == 0) return modeling_error(not_subscriptable_message(variable));
    KX_TRY(check_subscript_list(subscripts));
    return make_subscript(variable, std::move(subscripts));
  }

  Result<Expr> rebuild_expr(uint64_t position) {
    const pb::ExprNode& node = nodes_[position];
    // Each case calls a separate helper, so this frame stays small at every level of a deep chain.
    switch (node.kind.index()) {
      case pb::kNoMember:
        return format_error(kNoMember);
      case pb::kNumberLit:
        return rebuild_number(std::get<pb::kNumberLit>(node.kind));
      case pb::kPlaceholder:
        return rebuild_placeholder(std::get<pb::kPlaceholder>(node.kind));
      case pb::kElement:
        return rebuild_element(std::get<pb::kElement>(node.kind));
      case pb::kDecisionVar:
        return rebuild_decision_var(std::get<pb::kDecisionVar>(node.kind));
      case pb::kArrayLength:
        return rebuild_array_length(std::get<pb::kArrayLength>(node.kind));
      case pb::kSubscript:
        return rebuild_subscript(std::get<pb::kSubscript>(node.kind));
      case pb::kUnaryOp:
        return rebuild_unary(std::get<pb::kUnaryOp>(node.kind));
      case pb::kBinaryOp:
        return rebuild_binary(std::get<pb::kBinaryOp>(node.kind));
      case pb::kCommutativeOp:
        return rebuild_commutative(std::get<pb::kCommutativeOp>(node.kind));
      case pb::kReductionOp:
        return rebuild_reduction(std::get<pb::kReductionOp>(node.kind));
    }
    return format_error(kNoMember);
  }

  // Each case of rebuild_expr apart from it: rebuild_expr, expr and scalar are on the path of
  // every level of a deep table, so their frames hold no node record or result of any one case
  // (a deep value is read on a worker thread's small stack too).
  [[gnu::noinline]] Result<Expr> rebuild_number(const pb::NumberLit& m) {
    // The uint64 value holds the payload. Type 2 casts it to a signed integer, and type 1 copies
    // its bytes into a double.
    if (m.type == 2) return int_expr(static_cast<int64_t>(m.value));
    if (m.type == 1) {
      double d;
      std::memcpy(&d, &m.value, sizeof d);
      return number_expr(Number::of_float(d));
    }
    return format_error(
        "failed to decode the input buffer because it did not contain a Protobuf message "
        "according to the data type of a number literal.");
  }

  [[gnu::noinline]] Result<Expr> rebuild_placeholder(const pb::Placeholder& m) {
    // The ndim comes from the message and is used as given.
    return make_placeholder(m.name, m.ndim, std::nullopt, std::nullopt);
  }

  [[gnu::noinline]] Result<Expr> rebuild_array_length(const pb::ArrayLength& m) {
    if (!has(m.array_id)) {
      return format_error("the Expression message does not contain the id of the array");
    }
    KX_TRY_ASSIGN(array, array_node(m.array_id, {pb::kPlaceholder, pb::kElement, pb::kSubscript}));
    return make_array_length(array, m.axis, std::nullopt, std::nullopt);
  }

  [[gnu::noinline]] Result<Expr> rebuild_unary(const pb::UnaryOp& m) {
    if (!has(m.operand_id)) {
      return format_error("the Expression does not contain the id of the operand");
    }
    KX_TRY_ASSIGN(operand, scalar(m.operand_id));
    // Indexed by kind - 1: 1 Abs, 2 Ceil, 3 Floor, 4 Log2, 5 Log10, 6 Ln. The operand is read
    // before the kind is checked, so an operand error is reported first.
    static constexpr UnaryKind kKinds[] = {UnaryKind::Abs,  UnaryKind::Ceil,  UnaryKind::Floor,
                                           UnaryKind::Log2, UnaryKind::Log10, UnaryKind::Ln};
    if (m.kind < 1 || m.kind > 6) {
      return format_error(
          "failed to decode the input buffer because it did not contain valid UnaryOp "
          "Protobuf message");
    }
    return unary(kKinds[m.kind - 1], operand);
  }

  [[gnu::noinline]] Result<Expr> rebuild_binary(const pb::BinaryOp& m) {
    // Only kinds 1 (Pow) and 2 (Mod) are expressions; a BinaryOp with a comparison kind is read by
    // rebuild_cond.
    if (m.kind != 1 && m.kind != 2) return format_error(kInvalidBinaryOp);
    if (!has(m.left_id)) return format_error(kBadLeft);
    if (!has(m.right_id)) return format_error(kBadRight);
    KX_TRY_ASSIGN(left, scalar(m.left_id));
    KX_TRY_ASSIGN(right, scalar(m.right_id));
    return make_expr(BinaryOp{m.kind == 1 ? BinaryKind::Pow : BinaryKind::Mod, std::move(left),
                              std::move(right), std::nullopt});
  }

  [[gnu::noinline]] Result<Expr> rebuild_commutative(const pb::CommutativeOp& m) {
    KX_TRY_ASSIGN(terms, exprs(m.term_ids, kBadTerm));
    // The private form (pickle) gives back the terms as they were laid out: a replacement's sum
    // may hold literals anywhere, which folding would move or merge. Fewer than two terms is no
    // sum or product any operation makes, and is folded as usual.
    if (exact_ && (m.kind == 1 || m.kind == 2) && terms.size() >= 2) {
      return make_expr(CommutativeOp{m.kind == 1 ? CommutativeKind::Add : CommutativeKind::Mul,
                                     std::move(terms), std::nullopt});
    }
    // Kinds 1 and 2 go through new_sum and new_product, which may fold or merge terms. Min and max
    // are built from the terms as given, and kinds 5 to 7 are logical operations, read by
    // rebuild_cond.
    switch (m.kind) {
      case 1:
        return new_sum(std::move(terms));
      case 2:
        return new_product(std::move(terms));
      case 3:
      case 4:
        return make_expr(CommutativeOp{m.kind == 3 ? CommutativeKind::Min : CommutativeKind::Max,
                                       std::move(terms), std::nullopt});
      default:
        return format_error(
            "failed to decode the input buffer because it did not contain valid "
            "CommutativeOp Protobuf message");
    }
  }

  [[gnu::noinline]] Result<Expr> rebuild_reduction(const pb::ReductionOp& m) {
    // The index, element and condition are read before the operand, so their errors are reported
    // first.
    if (!m.index) return format_error(kBadIndex);
    KX_TRY_ASSIGN(item, index(*m.index));
    if (!has(m.operand_id)) return format_error(kBadOperand);
    KX_TRY_ASSIGN(operand, scalar(m.operand_id));
    if (m.kind != 1 && m.kind != 2) {
      return format_error(
          "failed to decode the input buffer because it did not contain valid ReductionOp "
          "Protobuf message");
    }
    return reduction(m.kind == 1 ? ReductionKind::Sum : ReductionKind::Prod, item.element,
                     item.condition, operand);
  }

  // BinaryOp kinds 3 to 8 map to ComparisonKind by kind - 3, so kind 3 is the first enumerator.
  // CommutativeOp kinds 5 to 7 map to LogicalKind by kind - 5. Their terms are read as conditions,
  // and the comparison sides as scalars.
  Result<Cond> rebuild_cond(uint64_t position) {
    const pb::ExprNode& node = nodes_[position];
    switch (node.kind.index()) {
      case pb::kNoMember:
        return format_error(kNoMember);
      case pb::kBinaryOp: {
        const auto& m = std::get<pb::kBinaryOp>(node.kind);
        if (m.kind < 3 || m.kind > 8) {
          return format_error(
              "failed to decode the input buffer because it contained an invalid op in a "
              "conditional expr (BinaryOp that is not a logical operator");
        }
        if (!has(m.left_id)) return format_error(kBadLeft);
        if (!has(m.right_id)) return format_error(kBadRight);
        KX_TRY_ASSIGN(left, scalar(m.left_id));
        KX_TRY_ASSIGN(right, scalar(m.right_id));
        return compare(static_cast<ComparisonKind>(m.kind - 3), left, right);
      }
      case pb::kCommutativeOp: {
        const auto& m = std::get<pb::kCommutativeOp>(node.kind);
        if (m.kind < 5 || m.kind > 7) {
          return format_error(
              "failed to decode the input buffer because it contained an invalid op in a "
              "conditional expr (Commutative Op that is not a logical operator");
        }
        std::vector<Cond> terms;
        terms.reserve(m.term_ids.size());
        for (uint64_t id : m.term_ids) {
          if (!has(id)) return format_error(kBadTerm);
          KX_TRY_ASSIGN(t, cond(id));
          terms.push_back(std::move(t));
        }
        return logical(static_cast<LogicalKind>(m.kind - 5), std::move(terms));
      }
      default:
        // Any other member, even a valid expression node, gets this one message.
        return format_error(kInvalidBinaryOp);
    }
  }

  const std::vector<pb::ExprNode>& nodes_;
  std::vector<State> expr_state_;
  std::vector<State> cond_state_;
  std::vector<Expr> exprs_;
  std::vector<Cond> conds_;
  uint32_t depth_ = 0;
};

constexpr const char* kBadRoot =
    "failed to decode the input buffer because it contained the invalid ID of an expression node.";

// Ids are positions in this message's own node list, so each Expr message gets its own reader; the
// root must be a scalar.
Result<Expr> expression(const pb::Expr& m) {
  TableReader table(m.expr_nodes);
  if (!table.has(m.root_id)) return format_error(kBadRoot);
  return table.scalar(m.root_id);
}

// The part that was not given: a side or a term absent from its message.
Result<Expr> required_expression(const std::optional<pb::Expr>& m, const char* what) {
  if (!m) {
    return format_error(
        std::string("failed to decode the input buffer because it did not contain ") + what + ".");
  }
  return expression(*m);
}

// An absent list gives an empty ForallList. One reader serves all indices, so a node shared
// between them is rebuilt once.
Result<ForallList> forall(const std::optional<pb::ForallList>& m) {
  ForallList list;
  if (!m) return list;
  TableReader table(m->expr_nodes);
  list.reserve(m->indices.size());
  for (const pb::Index& index : m->indices) {
    KX_TRY_ASSIGN(item, table.index(index));
    list.push_back(std::move(item));
  }
  // Each item is well formed by now; a list that fails as a whole is a type error, not a format
  // error.
  if (!forall_is_valid(list)) return type_error("failed to create a forall list object");
  return list;
}

Result<ConstraintPtr> constraint(const pb::Constraint& m) {
  // Indexed by sense - 1: 1 Equal, 2 LessThanEqual, 3 GreaterThanEqual.
  static constexpr ComparisonKind kKinds[] = {ComparisonKind::Equal, ComparisonKind::LessThanEqual,
                                              ComparisonKind::GreaterThanEqual};
  if (m.sense < 1 || m.sense > 3) {
    return format_error(
        "failed to decode the input buffer because it did not contain a Protobuf message "
        "according to a constraint equality.");
  }
  KX_TRY_ASSIGN(left, required_expression(m.left, "the left hand side of a constraint"));
  KX_TRY_ASSIGN(right, required_expression(m.right, "the right hand side of a constraint"));
  KX_TRY_ASSIGN(list, forall(m.forall_list));
  KX_TRY_ASSIGN(condition, compare(kKinds[m.sense - 1], left, right));
  return make_constraint(m.name, condition, std::move(list));
}

Result<PenaltyPtr> penalty(const pb::CustomPenaltyTerm& m) {
  KX_TRY_ASSIGN(term, required_expression(m.term, "the term of a custom penalty term"));
  KX_TRY_ASSIGN(list, forall(m.forall_list));
  return make_custom_penalty_term(m.name, std::move(term), std::move(list));
}

Result<Problem> problem(const pb::Problem& m) {
  if (m.sense != 1 && m.sense != 2) {
    return format_error(
        "failed to decode the input buffer because it did not contain a Protobuf message "
        "according to a problem sense.");
  }
  // Sense 1 is Minimize and 2 Maximize. The problem is made before the objective is checked, and
  // it is returned only once every part has been rebuilt.
  Problem p = make_problem(m.name, m.sense == 1 ? ProblemSense::Minimize : ProblemSense::Maximize);
  if (!m.objective_function) {
    return format_error(
        "failed to decode the input buffer because it did not contain a Protobuf message "
        "according to an objective function.");
  }
  KX_TRY_ASSIGN(objective, expression(*m.objective_function));
  p.objective = std::move(objective);
  // The message map visits keys in ascending order, so each entry is hinted at the end. The first
  // constraint or penalty that fails aborts the whole problem.
  for (const auto& [key, c] : m.constraints) {
    KX_TRY_ASSIGN(built, constraint(c));
    p.constraints.emplace_hint(p.constraints.end(), key, std::move(built));
  }
  for (const auto& [key, t] : m.custom_penalty_terms) {
    KX_TRY_ASSIGN(built, penalty(t));
    p.custom_penalty_terms.emplace_hint(p.custom_penalty_terms.end(), key, std::move(built));
  }
  return p;
}

}  // namespace

Result<Deserialized> rebuild(const pb::Header& header) {
  // Version 1 is the only one accepted; versions below and above it get separate messages.
  if (header.version < 1) {
    return format_error(
        "the input schema has an unsupported version: " + std::to_string(header.version) +
        ". The minimum supported version is 1. Please update the korvex to "
        "generate the model.");
  }
  if (header.version > 1) {
    return format_error(
        "the input schema has an unsupported version: " + std::to_string(header.version) +
        ". The maximum supported version is 1. Please update the korvex to "
        "receive the model");
  }
  switch (header.body.index()) {
    case pb::kProblemBody: {
      KX_TRY_ASSIGN(p, problem(std::get<pb::kProblemBody>(header.body)));
      return Deserialized(std::move(p));
    }
    case pb::kConstraintBody: {
      KX_TRY_ASSIGN(c, constraint(std::get<pb::kConstraintBody>(header.body)));
      return Deserialized(std::move(c));
    }
    case pb::kPenaltyBody: {
      KX_TRY_ASSIGN(t, penalty(std::get<pb::kPenaltyBody>(header.body)));
      return Deserialized(std::move(t));
    }
    case pb::kExprBody: {
      const pb::Expr& m = std::get<pb::kExprBody>(header.body);
      // The bound check comes first because the root is read here directly rather than through
      // expression().
      if (m.root_id >= m.expr_nodes.size()) return format_error(kBadRoot);
      {
        TableReader table(m.expr_nodes);
        // The private form also holds arrays (a placeholder or variable with axes left).
        auto e = pb::ExactForm::active() ? table.expr(m.root_id) : table.scalar(m.root_id);
        // A failed expression reading is dropped, and the condition reading below decides the
        // reported error.
        if (e) return Deserialized(std::move(e).value());
      }
      // Not an expression: the root may be a condition, whose failure is the one reported.
      TableReader table(m.expr_nodes);
      // A fresh reader, because the failed attempt may have left positions marked busy or cached
      // as expressions.
      KX_TRY_ASSIGN(c, table.cond(m.root_id));
      return Deserialized(std::move(c));
    }
    default:
      return format_error(
          "failed to decode the input buffer because it did not contain a Problem message.");
  }
}

// Wire decoding and rebuilding are separate passes; any wire failure gives one generic message
// before any node is rebuilt.
Result<Deserialized> from_protobuf(std::string_view bytes) {
  pb::Header header;
  if (!pb::decode(bytes, header)) {
    return format_error(
        "failed to decode the input buffer because it did not contain a valid Protobuf "
        "message.");
  }
  return rebuild(header);
}

}  // namespace korvex
