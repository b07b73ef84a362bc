#include "korvex/core/analysis/replace.hpp"

#include "korvex/core/analysis/node_table.hpp"
#include "korvex/core/expression/arithmetic.hpp"
#include "korvex/core/expression/equality.hpp"
#include "korvex/core/expression/operand.hpp"

namespace korvex {
namespace {

bool is_leaf(const Node& node) {
  switch (node.kind()) {
    case ExprKind::NumberLit:
    case ExprKind::Placeholder:
    case ExprKind::Element:
    case ExprKind::DecisionVar:
      return true;
    case ExprKind::Subscript:
    case ExprKind::ArrayLength:
    case ExprKind::UnaryOp:
    case ExprKind::BinaryOp:
    case ExprKind::CommutativeOp:
    case ExprKind::ReductionOp:
      break;
  }
  return false;
}

// The recursion runs expr -> rebuild_* -> expr once per level of a tree as deep as the
// depth limit allows, so the functions on that path keep small frames: they pass bare handles (a
// null handle for a failure, whose error waits in `error_`) rather than results, each kind is
// rebuilt by a function of its own, and everything that assembles node data or talks to the
// replacer runs out of line and has returned before the walk goes deeper.
class Replacement {
 public:
  explicit Replacement(Replacer& replacer) : replacer_(replacer) {}

  Result<Expr> run(const Expr& root) {
    Expr out = expr(root);
    if (!out) return std::move(*error_);
    return out;
  }

 private:
  [[gnu::noinline]] Expr expr(const Expr& e) {
    if (const Expr* done = exprs_.find(e.get())) return *done;
    Expr out = is_leaf(*e) ? ask_leaf(e) : answer_or_rebuild(e);
    if (out) remember(e.get(), out);
    return out;
  }

  [[gnu::noinline]] Cond cond(const Cond& c) {
    if (const Cond* done = conds_.find(c.get())) return *done;
    Cond out = answer_or_rebuild(c);
    if (out) remember(c.get(), out);
    return out;
  }

  [[gnu::noinline]] void remember(const Node* node, const Expr& out) {
    *exprs_.try_emplace(node).first = out;
  }
  [[gnu::noinline]] void remember(const CondNode* node, const Cond& out) {
    *conds_.try_emplace(node).first = out;
  }

  // The value of a result, or null with its error kept for the caller of run().
  template <class T>
  [[gnu::noinline]] T take(Result<T> result) {
    if (result) return std::move(result).value();
    error_ = std::move(result).error();
    return nullptr;
  }

  [[gnu::noinline]] Expr ask_leaf(const Expr& e) { return take(replacer_.leaf(e)); }
  [[gnu::noinline]] Expr ask_index(const Expr& e) { return take(replacer_.index(e)); }
  [[gnu::noinline]] Expr ask_variable(const Expr& e) { return take(replacer_.variable(e)); }
  [[gnu::noinline]] Expr ask_array(const Expr& e) { return take(replacer_.array(e)); }

  // The replacer's answer for an inner node or a condition when it is to be used; `changed` is
  // false when the node is to be rebuilt (the answer was discarded or equals the node).
  template <class T>
  [[gnu::noinline]] T answer(Result<std::optional<T>> result, const T& node, bool& changed) {
    changed = false;
    if (!result) {
      error_ = std::move(result).error();
      return nullptr;
    }
    if (!*result || equal(**result, node)) return node;
    changed = true;
    return std::move(**result);
  }
  [[gnu::noinline]] Expr ask_inner(const Expr& e, bool& changed) {
    return answer(replacer_.inner(e), e, changed);
  }
  [[gnu::noinline]] Cond ask_condition(const Cond& c, bool& changed) {
    return answer(replacer_.condition(c), c, changed);
  }

  Expr answer_or_rebuild(const Expr& e) {
    bool changed = false;
    Expr given = ask_inner(e, changed);
    if (!given || changed) return given;
    switch (e->kind()) {
      case ExprKind::Subscript:
        return rebuild_subscript(e->as<Subscript>());
      case ExprKind::ArrayLength:
        return rebuild_array_length(e);
      case ExprKind::UnaryOp:
        return rebuild_unary(e->as<UnaryOp>());
      case ExprKind::BinaryOp:
        return rebuild_binary(e->as<BinaryOp>());
      case ExprKind::CommutativeOp:
        return rebuild_commutative(e->as<CommutativeOp>());
      case ExprKind::ReductionOp:
        return rebuild_reduction(e->as<ReductionOp>());
      case ExprKind::NumberLit:
      case ExprKind::Placeholder:
      case ExprKind::Element:
      case ExprKind::DecisionVar:
        break;
    }
    return e;  // leaves never reach here
  }

  Cond answer_or_rebuild(const Cond& c) {
    bool changed = false;
    Cond given = ask_condition(c, changed);
    if (!given || changed) return given;
    if (const auto* cmp = c->get_if<ComparisonOp>()) return rebuild_comparison(*cmp);
    return rebuild_logical(c->as<LogicalOp>());
  }

  [[gnu::noinline]] Cond rebuild_comparison(const ComparisonOp& cmp) {
    Expr left = expr(cmp.left);
    if (!left) return nullptr;
    Expr right = expr(cmp.right);
    if (!right) return nullptr;
    return build_comparison(cmp.kind, std::move(left), std::move(right));
  }

  [[gnu::noinline]] Cond rebuild_logical(const LogicalOp& logical) {
    std::vector<Cond> terms(logical.terms.size());
    for (size_t k = 0; k < terms.size(); ++k) {
      terms[k] = cond(logical.terms[k]);
      if (!terms[k]) return nullptr;
    }
    return build_logical(logical.kind, std::move(terms));
  }

  [[gnu::noinline]] Expr rebuild_unary(const UnaryOp& u) {
    Expr operand = expr(u.operand);
    if (!operand) return nullptr;
    return build_unary(u.kind, operand);
  }

  [[gnu::noinline]] Expr rebuild_binary(const BinaryOp& b) {
    Expr left = expr(b.left);
    if (!left) return nullptr;
    Expr right = expr(b.right);
    if (!right) return nullptr;
    return build_binary(b.kind, std::move(left), std::move(right));
  }

  // Terms keep their order and nesting; literals are not folded.
  [[gnu::noinline]] Expr rebuild_commutative(const CommutativeOp& c) {
    std::vector<Expr> terms(c.terms.size());
    for (size_t k = 0; k < terms.size(); ++k) {
      terms[k] = expr(c.terms[k]);
      if (!terms[k]) return nullptr;
    }
    return build_commutative(c.kind, std::move(terms));
  }

  [[gnu::noinline]] Expr rebuild_reduction(const ReductionOp& r) {
    Expr index = ask_index(r.index);
    if (!index) return nullptr;
    Cond condition;
    if (r.condition) {
      condition = cond(r.condition);
      if (!condition) return nullptr;
    }
    Expr operand = expr(r.operand);
    if (!operand) return nullptr;
    return build_reduction(r.kind, index, condition, operand);
  }

  [[gnu::noinline]] Expr rebuild_subscript(const Subscript& s) {
    Expr variable = ask_variable(s.variable);
    if (!variable) return nullptr;
    std::vector<Expr> subscripts(s.subscripts.size());
    for (size_t k = 0; k < subscripts.size(); ++k) {
      subscripts[k] = expr(s.subscripts[k]);
      if (!subscripts[k]) return nullptr;
    }
    return build_subscript(variable, std::move(subscripts));
  }

  [[gnu::noinline]] Expr rebuild_array_length(const Expr& e) {
    const auto& length = e->as<ArrayLength>();
    Expr array = ask_array(length.array);
    if (!array) return nullptr;
    // Over an unchanged array the length stays exactly as it was, LaTeX text and description
    // included.
    if (equal(array, length.array)) return e;
    if (length.axis >= ndim_of(*array)) {
      error_ =
          modeling_error("axis " + std::to_string(length.axis) +
                         " is out of bounds for the axis of the array " + subscript_text(array));
      return nullptr;
    }
    return take(make_array_length(array, length.axis, std::nullopt, std::nullopt));
  }

  // The node builders: new nodes without LaTeX texts.
  [[gnu::noinline]] Expr build_unary(UnaryKind kind, const Expr& operand) {
    return take(unary(kind, operand));
  }
  [[gnu::noinline]] Expr build_reduction(ReductionKind kind, const Expr& index,
                                         const Cond& condition, const Expr& operand) {
    return take(reduction(kind, index, condition, operand));
  }
  [[gnu::noinline]] Expr build_binary(BinaryKind kind, Expr left, Expr right) {
    return take(make_expr(BinaryOp{kind, std::move(left), std::move(right), std::nullopt}));
  }
  [[gnu::noinline]] Expr build_commutative(CommutativeKind kind, std::vector<Expr> terms) {
    return take(make_expr(CommutativeOp{kind, Terms(std::move(terms)), std::nullopt}));
  }
  [[gnu::noinline]] Cond build_comparison(ComparisonKind kind, Expr left, Expr right) {
    return take(make_cond(ComparisonOp{kind, std::move(left), std::move(right), std::nullopt}));
  }
  [[gnu::noinline]] Cond build_logical(LogicalKind kind, std::vector<Cond> terms) {
    return take(make_cond(LogicalOp{kind, std::move(terms), std::nullopt}));
  }
  // A subscript as indexing builds it: the subscript-list rule, the count check, and a scalar
  // result.
  [[gnu::noinline]] Expr build_subscript(const Expr& variable, std::vector<Expr> subscripts) {
    if (auto checked = check_subscript_list(subscripts); !checked) {
      error_ = std::move(checked).error();
      return nullptr;
    }
    Expr rebuilt = take(make_subscript(variable, std::move(subscripts)));
    if (!rebuilt) return nullptr;
    return take(as_scalar(rebuilt));
  }

  Replacer& replacer_;
  std::optional<Error> error_;
  NodeTable<Expr> exprs_;
  NodeTable<Cond> conds_;
};

}  // namespace

Result<Expr> replace(const Expr& expr, Replacer& replacer) {
  return Replacement(replacer).run(expr);
}

}  // namespace korvex
