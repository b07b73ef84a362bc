#include "korvex/core/expression/equality.hpp"

#include <cmath>

namespace korvex {
namespace {

bool equal_numbers(const Number& a, const Number& b, bool nan_matches) {
  if (a.is_integer() && b.is_integer()) return a.integer == b.integer;
  if (nan_matches && std::isnan(a.as_double()) && std::isnan(b.as_double())) return true;
  return a.as_double() == b.as_double();
}

// A node at most three levels deep with at most four children: comparing it again costs a
// bounded number of steps (its children are such nodes too, or are remembered themselves), about
// what looking the pair up costs, so it is not remembered and the walk stays linear. A weighted
// term `c*x` or a variable is such a node.
bool cheap_to_revisit(const Node& a) {
  if (a.depth > 3) return false;
  switch (a.kind()) {
    case ExprKind::CommutativeOp:
      return a.as<CommutativeOp>().terms.size() <= 4;
    case ExprKind::DecisionVar:
      return a.as<DecisionVar>().shape.size() <= 2;
    case ExprKind::Subscript:
      return a.as<Subscript>().subscripts.size() <= 3;
    case ExprKind::NumberLit:
    case ExprKind::Placeholder:
    case ExprKind::Element:
    case ExprKind::ArrayLength:
    case ExprKind::UnaryOp:
    case ExprKind::BinaryOp:
    case ExprKind::ReductionOp:
      return true;
  }
  return false;
}

}  // namespace

bool StructuralEquality::entered(const void* a, const void* b) { return !entered_.insert({a, b}); }

bool StructuralEquality::push(const Cond& a, const Cond& b) {
  if (!a || !b) return !a && !b;
  pending_.push_back({a.get(), b.get(), true});
  return true;
}

bool StructuralEquality::push(const Range& a, const Range& b) {
  push(a.start, b.start);
  push(a.end, b.end);
  return true;
}

bool StructuralEquality::push(const BelongTo& a, const BelongTo& b) {
  if (a.index() != b.index()) return false;
  if (const Range* r = std::get_if<Range>(&a)) return push(*r, std::get<Range>(b));
  push(std::get<Expr>(a), std::get<Expr>(b));
  return true;
}

bool StructuralEquality::push(const Bound& a, const Bound& b) {
  if (a.kind != b.kind) return false;
  push(a.value, b.value);
  return true;
}

bool StructuralEquality::push(std::span<const Expr> a, std::span<const Expr> b) {
  if (a.size() != b.size()) return false;
  // Last first, so that the pairs are taken from the stack in order.
  for (size_t k = a.size(); k-- > 0;) push(a[k], b[k]);
  return true;
}

bool StructuralEquality::push(const Terms& a, const Terms& b) {
  if (a.size() != b.size()) return false;
  pending_.reserve(pending_.size() + a.size());
  for (size_t k = a.size(); k-- > 0;) push(a[k], b[k]);
  return true;
}

bool StructuralEquality::step(const Node& a, const Node& b) {
  if (&a == &b && (nan_matches_ || !a.has_nan)) return true;
  if (nan_matches_ && (a.has_nan || b.has_nan)) {
    // The hash covers a NaN's bits, which do not count here.
    if (a.has_nan != b.has_nan) return false;
  } else if (a.hash != b.hash) {
    return false;
  }
  if (a.kind() != b.kind()) return false;
  if (a.depth > 1 && !cheap_to_revisit(a) && entered(&a, &b)) return true;
  switch (a.kind()) {
    case ExprKind::NumberLit:
      return equal_numbers(a.as<NumberLit>().value, b.as<NumberLit>().value, nan_matches_);
    case ExprKind::Placeholder: {
      const auto &x = a.as<Placeholder>(), &y = b.as<Placeholder>();
      return x.name == y.name && x.ndim == y.ndim;
    }
    case ExprKind::Element: {
      const auto &x = a.as<Element>(), &y = b.as<Element>();
      return x.name == y.name && x.ndim == y.ndim && push(x.belong_to, y.belong_to);
    }
    case ExprKind::DecisionVar: {
      const auto &x = a.as<DecisionVar>(), &y = b.as<DecisionVar>();
      return x.kind == y.kind && x.name == y.name && push(x.shape, y.shape) &&
             push(x.lower, y.lower) && push(x.upper, y.upper);
    }
    case ExprKind::Subscript: {
      const auto &x = a.as<Subscript>(), &y = b.as<Subscript>();
      if (x.ndim != y.ndim || x.latex != y.latex) return false;
      push(x.variable, y.variable);
      return push(x.subscripts, y.subscripts);
    }
    case ExprKind::ArrayLength: {
      const auto &x = a.as<ArrayLength>(), &y = b.as<ArrayLength>();
      if (x.axis != y.axis) return false;
      push(x.array, y.array);
      return true;
    }
    case ExprKind::UnaryOp: {
      const auto &x = a.as<UnaryOp>(), &y = b.as<UnaryOp>();
      if (x.kind != y.kind) return false;
      push(x.operand, y.operand);
      return true;
    }
    case ExprKind::BinaryOp: {
      const auto &x = a.as<BinaryOp>(), &y = b.as<BinaryOp>();
      if (x.kind != y.kind) return false;
      push(x.right, y.right);
      push(x.left, y.left);
      return true;
    }
    case ExprKind::CommutativeOp: {
      const auto &x = a.as<CommutativeOp>(), &y = b.as<CommutativeOp>();
      return x.kind == y.kind && push(x.terms, y.terms);
    }
    case ExprKind::ReductionOp: {
      const auto &x = a.as<ReductionOp>(), &y = b.as<ReductionOp>();
      if (x.kind != y.kind) return false;
      push(x.operand, y.operand);
      if (!push(x.condition, y.condition)) return false;
      push(x.index, y.index);
      return true;
    }
  }
  return false;
}

bool StructuralEquality::step(const CondNode& a, const CondNode& b) {
  if (&a == &b && (nan_matches_ || !a.has_nan)) return true;
  if (nan_matches_ && (a.has_nan || b.has_nan)) {
    if (a.has_nan != b.has_nan) return false;
  } else if (a.hash != b.hash) {
    return false;
  }
  if (a.data.index() != b.data.index()) return false;
  if (entered(&a, &b)) return true;
  if (const auto* x = a.get_if<ComparisonOp>()) {
    const auto& y = b.as<ComparisonOp>();
    if (x->kind != y.kind) return false;
    push(x->right, y.right);
    push(x->left, y.left);
    return true;
  }
  const auto &x = a.as<LogicalOp>(), &y = b.as<LogicalOp>();
  if (x.kind != y.kind || x.terms.size() != y.terms.size()) return false;
  for (size_t k = x.terms.size(); k-- > 0;) push(x.terms[k], y.terms[k]);
  return true;
}

namespace {

// How far down the pending stack the walk starts loading nodes, and their children.
constexpr size_t kFar = 16;
constexpr size_t kNear = 6;

void prefetch_node(const void* node) {
  __builtin_prefetch(node);
  __builtin_prefetch(static_cast<const char*>(node) + 64);
}

// Starts loading the children a small node holds in itself (a weighted term's coefficient and
// variable), which a long sum of such terms reaches right after the node.
void prefetch_children(const Node& node) {
  if (const auto* c = node.get_if<CommutativeOp>()) {
    const Terms& t = c->terms;
    if (t.head()) __builtin_prefetch(t.head().get());
    for (size_t i = 0; i < t.body_size() && i < 2; ++i) __builtin_prefetch(t.body(i).get());
  } else if (const auto* s = node.get_if<Subscript>()) {
    __builtin_prefetch(s->variable.get());
  }
}

}  // namespace

bool StructuralEquality::run(bool ok) {
  while (ok && !pending_.empty()) {
    Pair p = pending_.back();
    pending_.pop_back();
    // The nodes of long term lists lie apart in memory: start loading a pair far ahead, and the
    // children of a pair nearer ahead (whose nodes are loaded by now), while this one is compared.
    const size_t n = pending_.size();
    if (n >= kFar) {
      const Pair& far = pending_[n - kFar];
      prefetch_node(far.a);
      prefetch_node(far.b);
    }
    if (n >= kNear && !pending_[n - kNear].is_cond) {
      const Pair& near = pending_[n - kNear];
      prefetch_children(*static_cast<const Node*>(near.a));
      prefetch_children(*static_cast<const Node*>(near.b));
    }
    ok = p.is_cond ? step(*static_cast<const CondNode*>(p.a), *static_cast<const CondNode*>(p.b))
                   : step(*static_cast<const Node*>(p.a), *static_cast<const Node*>(p.b));
  }
  if (!ok) {
    pending_.clear();
    entered_.clear();
  }
  return ok;
}

bool StructuralEquality::operator()(const Expr& a, const Expr& b) {
  // The common answers need no bookkeeping.
  if (a == b && (nan_matches_ || !a->has_nan)) return true;
  if (a->hash != b->hash && !(nan_matches_ && (a->has_nan || b->has_nan))) return false;
  push(a, b);
  return run(true);
}

bool StructuralEquality::operator()(const Cond& a, const Cond& b) { return run(push(a, b)); }
bool StructuralEquality::operator()(const Range& a, const Range& b) { return run(push(a, b)); }
bool StructuralEquality::operator()(const BelongTo& a, const BelongTo& b) {
  return run(push(a, b));
}
bool StructuralEquality::operator()(const Bound& a, const Bound& b) { return run(push(a, b)); }
bool StructuralEquality::operator()(const std::vector<Expr>& a, const std::vector<Expr>& b) {
  return run(push(std::span<const Expr>(a), std::span<const Expr>(b)));
}

bool equal(const Expr& a, const Expr& b) { return StructuralEquality()(a, b); }
bool equal(const Cond& a, const Cond& b) { return StructuralEquality()(a, b); }
bool equal(const Range& a, const Range& b) { return StructuralEquality()(a, b); }
bool equal(const BelongTo& a, const BelongTo& b) { return StructuralEquality()(a, b); }
bool equal(const Bound& a, const Bound& b) { return StructuralEquality()(a, b); }
bool equal(const std::vector<Expr>& a, const std::vector<Expr>& b) {
  return StructuralEquality()(a, b);
}

}  // namespace korvex
