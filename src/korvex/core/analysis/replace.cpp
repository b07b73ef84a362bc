#include "korvex/core/analysis/replace.hpp"

#include <unordered_map>

#include "korvex/core/expression/arithmetic.hpp"
#include "korvex/core/expression/equality.hpp"
#include "korvex/core/expression/operand.hpp"

namespace korvex {
namespace {

class Replacement {
 public:
  explicit Replacement(Replacer& replacer) : replacer_(replacer) {}

  Result<Expr> expr(const Expr& e) {
    auto found = exprs_.find(e.get());
    if (found != exprs_.end()) return found->second;
    KX_TRY_ASSIGN(out, fresh(e));
    exprs_.emplace(e.get(), out);
    return out;
  }

  Result<Cond> cond(const Cond& c) {
    auto found = conds_.find(c.get());
    if (found != conds_.end()) return found->second;
    KX_TRY_ASSIGN(out, fresh(c));
    conds_.emplace(c.get(), out);
    return out;
  }

 private:
  Result<Expr> fresh(const Expr& e) {
    switch (e->kind()) {
      case ExprKind::NumberLit:
      case ExprKind::Placeholder:
      case ExprKind::Element:
      case ExprKind::DecisionVar:
        return replacer_.leaf(e);
      case ExprKind::Subscript:
      case ExprKind::ArrayLength:
      case ExprKind::UnaryOp:
      case ExprKind::BinaryOp:
      case ExprKind::CommutativeOp:
      case ExprKind::ReductionOp:
        break;
    }
    KX_TRY_ASSIGN(answer, replacer_.inner(e));
    if (answer && !equal(*answer, e)) return std::move(*answer);
    return rebuild(e);
  }

  Result<Cond> fresh(const Cond& c) {
    KX_TRY_ASSIGN(answer, replacer_.condition(c));
    if (answer && !equal(*answer, c)) return std::move(*answer);
    if (const auto* cmp = c->get_if<ComparisonOp>()) {
      KX_TRY_ASSIGN(left, expr(cmp->left));
      KX_TRY_ASSIGN(right, expr(cmp->right));
      return make_cond(ComparisonOp{cmp->kind, std::move(left), std::move(right), std::nullopt});
    }
    const auto& logical = c->as<LogicalOp>();
    std::vector<Cond> terms;
    terms.reserve(logical.terms.size());
    for (const Cond& t : logical.terms) {
      KX_TRY_ASSIGN(term, cond(t));
      terms.push_back(std::move(term));
    }
    return make_cond(LogicalOp{logical.kind, std::move(terms), std::nullopt});
  }

  Result<std::vector<Expr>> exprs(const std::vector<Expr>& list) {
    std::vector<Expr> out;
    out.reserve(list.size());
    for (const Expr& e : list) {
      KX_TRY_ASSIGN(replaced, expr(e));
      out.push_back(std::move(replaced));
    }
    return out;
  }

  Result<Expr> rebuild(const Expr& e) {
    switch (e->kind()) {
      case ExprKind::Subscript:
        return rebuild_subscript(e->as<Subscript>());
      case ExprKind::ArrayLength:
        return rebuild_array_length(e);
      case ExprKind::UnaryOp: {
        const auto& u = e->as<UnaryOp>();
        KX_TRY_ASSIGN(operand, expr(u.operand));
        return unary(u.kind, operand);
      }
      case ExprKind::BinaryOp: {
        const auto& b = e->as<BinaryOp>();
        KX_TRY_ASSIGN(left, expr(b.left));
        KX_TRY_ASSIGN(right, expr(b.right));
        return make_expr(BinaryOp{b.kind, std::move(left), std::move(right), std::nullopt});
      }
      case ExprKind::CommutativeOp: {
        // Terms keep their order and nesting; literals are not folded.
        const auto& c = e->as<CommutativeOp>();
        std::vector<Expr> terms;
        terms.reserve(c.terms.size());
        for (const Expr& t : c.terms) {
          KX_TRY_ASSIGN(term, expr(t));
          terms.push_back(std::move(term));
        }
        return make_expr(CommutativeOp{c.kind, Terms(std::move(terms)), std::nullopt});
      }
      case ExprKind::ReductionOp: {
        const auto& r = e->as<ReductionOp>();
        KX_TRY_ASSIGN(index, replacer_.index(r.index));
        Cond condition;
        if (r.condition) {
          KX_TRY_ASSIGN(replaced, cond(r.condition));
          condition = std::move(replaced);
        }
        KX_TRY_ASSIGN(operand, expr(r.operand));
        return reduction(r.kind, index, condition, operand);
      }
      case ExprKind::NumberLit:
      case ExprKind::Placeholder:
      case ExprKind::Element:
      case ExprKind::DecisionVar:
        break;
    }
    return e;  // leaves never reach here
  }

  Result<Expr> rebuild_subscript(const Subscript& s) {
    KX_TRY_ASSIGN(variable, replacer_.variable(s.variable));
    KX_TRY_ASSIGN(subscripts, exprs(s.subscripts));
    KX_TRY(check_subscript_list(subscripts));
    KX_TRY_ASSIGN(rebuilt, make_subscript(variable, std::move(subscripts)));
    return as_scalar(rebuilt);
  }

  Result<Expr> rebuild_array_length(const Expr& e) {
    const auto& length = e->as<ArrayLength>();
    KX_TRY_ASSIGN(array, replacer_.array(length.array));
    // Over an unchanged array the length stays exactly as it was, LaTeX text and description
    // included.
    if (equal(array, length.array)) return e;
    if (length.axis >= ndim_of(*array)) {
      return modeling_error("axis " + std::to_string(length.axis) +
                            " is out of bounds for the axis of the array " + subscript_text(array));
    }
    return make_array_length(array, length.axis, std::nullopt, std::nullopt);
  }

  Replacer& replacer_;
  std::unordered_map<const Node*, Expr> exprs_;
  std::unordered_map<const CondNode*, Cond> conds_;
};

}  // namespace

Result<Expr> replace(const Expr& expr, Replacer& replacer) {
  return Replacement(replacer).expr(expr);
}

}  // namespace korvex
