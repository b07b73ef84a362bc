#include "korvex/core/analysis/extract.hpp"

#include <unordered_map>
#include <unordered_set>

#include "korvex/core/expression/equality.hpp"

namespace korvex {
namespace {

// The depth-first walk of both extractions, in stored order: an element brings its set, a
// decision variable its shape (never its bounds), a reduction its index, condition and operand.
// The shared walker of the expression model does not say where a subtree ends, which
// extract_nodes needs to copy a shared subtree's matches, so the walk is written out here.
// V::pre(node) returns false to skip the node's parts; V::post(node) follows them.
template <class V>
class TargetWalk {
 public:
  explicit TargetWalk(V& visitor) : v_(visitor) {}

  void expr(const Expr& e) {
    if (!v_.pre(e)) return;
    switch (e->kind()) {
      case ExprKind::NumberLit:
      case ExprKind::Placeholder:
        break;
      case ExprKind::Element:
        set(e->as<Element>().belong_to);
        break;
      case ExprKind::DecisionVar:
        for (const Expr& axis : e->as<DecisionVar>().shape) expr(axis);
        break;
      case ExprKind::Subscript: {
        const auto& s = e->as<Subscript>();
        expr(s.variable);
        for (const Expr& t : s.subscripts) expr(t);
        break;
      }
      case ExprKind::ArrayLength:
        expr(e->as<ArrayLength>().array);
        break;
      case ExprKind::UnaryOp:
        expr(e->as<UnaryOp>().operand);
        break;
      case ExprKind::BinaryOp:
        expr(e->as<BinaryOp>().left);
        expr(e->as<BinaryOp>().right);
        break;
      case ExprKind::CommutativeOp:
        for (const Expr& t : e->as<CommutativeOp>().terms) expr(t);
        break;
      case ExprKind::ReductionOp: {
        const auto& r = e->as<ReductionOp>();
        expr(r.index);
        if (r.condition) cond(r.condition);
        expr(r.operand);
        break;
      }
    }
    v_.post(e);
  }

  void cond(const Cond& c) {
    if (!v_.pre(c)) return;
    if (const auto* cmp = c->get_if<ComparisonOp>()) {
      expr(cmp->left);
      expr(cmp->right);
    } else {
      for (const Cond& t : c->as<LogicalOp>().terms) cond(t);
    }
    v_.post(c);
  }

  void target(const Target& t) {
    std::visit(
        [this](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, Expr>) {
            expr(value);
          } else if constexpr (std::is_same_v<T, Cond>) {
            cond(value);
          } else if constexpr (std::is_same_v<T, const Problem*>) {
            expr(value->objective);
            for (const auto& [name, constraint] : value->constraints) this->constraint(*constraint);
            for (const auto& [name, term] : value->custom_penalty_terms) penalty(*term);
          } else if constexpr (std::is_same_v<T, ConstraintPtr>) {
            constraint(*value);
          } else if constexpr (std::is_same_v<T, PenaltyPtr>) {
            penalty(*value);
          } else {
            forall(value);
          }
        },
        t);
  }

 private:
  void set(const BelongTo& set) {
    if (const Range* r = std::get_if<Range>(&set)) {
      expr(r->start);
      expr(r->end);
    } else {
      expr(std::get<Expr>(set));
    }
  }
  void forall(const ForallList& list) {
    for (const ForallItem& item : list) {
      expr(item.element);
      if (item.condition) cond(item.condition);
    }
  }
  void constraint(const Constraint& c) {
    expr(c.left);
    expr(c.right);
    forall(c.forall);
  }
  void penalty(const CustomPenaltyTerm& t) {
    expr(t.expression);
    forall(t.forall);
  }

  V& v_;
};

// ---- extract_variables --------------------------------------------------------------------------

struct StructuralHash {
  size_t operator()(const Expr& e) const { return static_cast<size_t>(e->hash); }
};
struct StructuralEqual {
  bool operator()(const Expr& a, const Expr& b) const { return equal(a, b); }
};

class VariableCollector {
 public:
  // A node walked before adds nothing: every variable below it is in the set already.
  bool pre(const Expr& e) {
    if (!entered_.insert(e.get()).second) return false;
    switch (e->kind()) {
      case ExprKind::Placeholder:
      case ExprKind::Element:
      case ExprKind::DecisionVar:
      case ExprKind::ArrayLength:
        if (set_.insert(e).second) order.push_back(e);
        break;
      case ExprKind::NumberLit:
      case ExprKind::Subscript:
      case ExprKind::UnaryOp:
      case ExprKind::BinaryOp:
      case ExprKind::CommutativeOp:
      case ExprKind::ReductionOp:
        break;
    }
    return true;
  }
  bool pre(const Cond& c) { return entered_.insert(c.get()).second; }
  void post(const Expr&) {}
  void post(const Cond&) {}

  std::vector<Expr> order;

 private:
  std::unordered_set<const void*> entered_;
  // Insertion order is kept in `order`; the set answers "equal to one already listed?".
  std::unordered_set<Expr, StructuralHash, StructuralEqual> set_;
};

// ---- extract_nodes ------------------------------------------------------------------------------

// What the two passes of extract_nodes know of one distinct node: the number of matches in its
// subtree, and where the second pass put them.
struct Stretch {
  static constexpr uint64_t kNotYet = ~uint64_t{0};
  uint64_t count = 0;
  uint64_t start = kNotYet;
};
using Stretches = std::unordered_map<const void*, Stretch>;

// First pass: the number of matches below every node, each node counted once. Counting stops
// once the total passes the limit, so a value that shares subtrees cannot overflow the count.
class MatchCounter {
 public:
  MatchCounter(const NodeFilter& filter, uint64_t limit, Stretches& stretches)
      : filter_(filter), limit_(limit), stretches_(stretches) {}

  bool pre(const Expr& e) { return enter(e.get(), filter_.expr(*e)); }
  bool pre(const Cond& c) { return enter(c.get(), filter_.cond(*c)); }
  void post(const Expr&) { leave(); }
  void post(const Cond&) { leave(); }

  bool over_limit() const { return total_ > limit_; }
  uint64_t total() const { return total_; }

 private:
  bool enter(const void* node, bool matches) {
    if (over_limit()) return false;
    auto [found, first] = stretches_.try_emplace(node);
    if (!first) {  // counted already: a walk never meets a node inside its own subtree
      total_ += found->second.count;
      return false;
    }
    // References into the map stay valid while it grows.
    open_.push_back(Open{&found->second, total_});
    if (matches) ++total_;
    return true;
  }
  void leave() {
    open_.back().stretch->count = total_ - open_.back().total_before;
    open_.pop_back();
  }

  struct Open {
    Stretch* stretch;
    uint64_t total_before;
  };
  const NodeFilter& filter_;
  uint64_t limit_;
  Stretches& stretches_;
  uint64_t total_ = 0;
  std::vector<Open> open_;
};

// Second pass: the matches themselves. A subtree without matches is skipped; a subtree met again
// copies the stretch of matches its first walk appended.
class MatchCollector {
 public:
  MatchCollector(const NodeFilter& filter, Stretches& stretches, uint64_t total)
      : filter_(filter), stretches_(stretches) {
    out.reserve(total);
  }

  bool pre(const Expr& e) {
    if (!enter(e.get())) return false;
    if (filter_.expr(*e)) out.push_back(Match{e, nullptr});
    return true;
  }
  bool pre(const Cond& c) {
    if (!enter(c.get())) return false;
    if (filter_.cond(*c)) out.push_back(Match{nullptr, c});
    return true;
  }
  void post(const Expr&) {}
  void post(const Cond&) {}

  std::vector<Match> out;

 private:
  bool enter(const void* node) {
    Stretch& stretch = stretches_.at(node);
    if (stretch.count == 0) return false;
    if (stretch.start == Stretch::kNotYet) {
      stretch.start = out.size();
      return true;
    }
    for (uint64_t k = stretch.start, end = stretch.start + stretch.count; k < end; ++k) {
      out.push_back(out[k]);  // reserved: no reallocation moves out[k] away
    }
    return false;
  }

  const NodeFilter& filter_;
  Stretches& stretches_;
};

}  // namespace

std::vector<Expr> extract_variables(const Target& target) {
  VariableCollector collector;
  TargetWalk<VariableCollector>(collector).target(target);
  return std::move(collector.order);
}

std::optional<std::vector<Match>> extract_nodes(const Target& target, const NodeFilter& filter,
                                                uint64_t max_matches) {
  Stretches stretches;
  MatchCounter counter(filter, max_matches, stretches);
  TargetWalk<MatchCounter>(counter).target(target);
  if (counter.over_limit()) return std::nullopt;
  MatchCollector collector(filter, stretches, counter.total());
  TargetWalk<MatchCollector>(collector).target(target);
  return std::move(collector.out);
}

}  // namespace korvex
