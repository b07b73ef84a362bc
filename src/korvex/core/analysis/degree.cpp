#include "korvex/core/analysis/degree.hpp"

#include <limits>

#include "korvex/core/analysis/node_table.hpp"

namespace korvex {
namespace {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

// The larger of two degrees; a NaN newcomer (0 * -inf from an empty addition raised to a power)
// leaves the old value, so a NaN never becomes the maximum.
double larger(double old, double candidate) { return candidate > old ? candidate : old; }

// The walk's state after a node: its own degree, the largest degree met inside it (its own
// included) and whether anything inside it made the degree dynamic. The enclosing walk folds the
// last two into its own with max and or, so a node's summary does not depend on where it is met
// and a shared node is summarised once.
struct Summary {
  double degree;
  double maximum;
  bool dynamic;
};

Summary finish(double degree, double maximum, bool dynamic) {
  return Summary{degree, larger(maximum, degree), dynamic};
}

class DegreeWalk {
 public:
  Summary walk(const Expr& e) {
    switch (e->kind()) {
      case ExprKind::NumberLit:
      case ExprKind::Placeholder:
      case ExprKind::Element:
      case ExprKind::ArrayLength:
      case ExprKind::UnaryOp:  // operands of unary operations never hold a decision variable
        return finish(0.0, kMinusInfinity, false);
      case ExprKind::DecisionVar:
        return finish(1.0, kMinusInfinity, false);
      case ExprKind::Subscript: {
        bool variable = e->as<Subscript>().variable->kind() == ExprKind::DecisionVar;
        return finish(variable ? 1.0 : 0.0, kMinusInfinity, false);
      }
      case ExprKind::BinaryOp:
      case ExprKind::CommutativeOp:
      case ExprKind::ReductionOp:
        break;
    }
    if (const Summary* done = memo_.find(e.get())) return *done;
    Summary s = walk_inner(*e);
    *memo_.try_emplace(e.get()).first = s;
    return s;
  }

 private:
  Summary walk_inner(const Node& node) {
    if (const auto* b = node.get_if<BinaryOp>()) {
      if (b->kind == BinaryKind::Mod) {
        // Both sides are walked in the one state; no finish, so the degree is the right side's.
        Summary l = walk(b->left);
        Summary r = walk(b->right);
        return Summary{r.degree, larger(l.maximum, r.maximum), l.dynamic || r.dynamic};
      }
      Summary base = walk(b->left);
      if (const auto* n = b->right->get_if<NumberLit>()) {
        return finish(n->value.as_double() * base.degree, base.maximum, base.dynamic);
      }
      return finish(base.degree, base.maximum, true);
    }
    if (const auto* c = node.get_if<CommutativeOp>()) {
      const bool product = c->kind == CommutativeKind::Mul;
      double degree = product ? 0.0 : kMinusInfinity;
      double maximum = kMinusInfinity;
      bool dynamic = false;
      for (const Expr& term : c->terms) {
        Summary t = walk(term);
        degree = product ? degree + t.degree : larger(degree, t.degree);
        maximum = larger(maximum, t.maximum);
        dynamic = dynamic || t.dynamic;
      }
      return finish(degree, maximum, dynamic);
    }
    const auto& r = node.as<ReductionOp>();
    Summary operand = walk(r.operand);
    if (r.kind == ReductionKind::Sum)
      return finish(operand.degree, operand.maximum, operand.dynamic);
    // A product over a literal range multiplies its operand's degree by the number of factors
    // (even under a condition); over any other set the count is known only with instance data.
    if (const auto* range = std::get_if<Range>(&r.index->as<Element>().belong_to)) {
      const auto* start = range->start->get_if<NumberLit>();
      const auto* end = range->end->get_if<NumberLit>();
      if (start != nullptr && end != nullptr) {
        double count = end->value.as_double() - start->value.as_double();
        return finish(operand.degree * count, operand.maximum, operand.dynamic);
      }
    }
    return finish(operand.degree, operand.maximum, true);
  }

  NodeTable<Summary> memo_;
};

}  // namespace

Degree degree_of(const Expr& expr) {
  DegreeWalk walk;
  Summary s = walk.walk(expr);
  return Degree{s.maximum, s.dynamic};
}

}  // namespace korvex
