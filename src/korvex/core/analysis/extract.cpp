#include "korvex/core/analysis/extract.hpp"

#include "korvex/core/analysis/node_table.hpp"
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

// The variables met so far, in the order of first insertion, each once under structural
// equality: a flat table of (hash, position in the list) with linear probing.
class VariableSet {
 public:
  void insert(const Expr& e) {
    if ((order.size() + 1) * 2 > slots_.size()) grow();
    for (size_t i = home(e->hash);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (slot.position == 0) {
        order.push_back(e);
        slot = Slot{e->hash, order.size()};
        return;
      }
      if (slot.hash == e->hash && equal(order[slot.position - 1], e)) return;
    }
  }

  std::vector<Expr> order;

 private:
  struct Slot {
    uint64_t hash = 0;
    size_t position = 0;  // 1 + index into `order`; 0 for an empty slot
  };

  size_t home(uint64_t hash) const {
    return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  void grow() {
    size_t capacity = slots_.empty() ? 64 : slots_.size() * 2;
    slots_.assign(capacity, Slot{});
    shift_ = 64;
    for (size_t c = capacity; c > 1; c >>= 1) --shift_;
    for (size_t k = 0; k < order.size(); ++k) {
      size_t i = home(order[k]->hash);
      while (slots_[i].position != 0) i = (i + 1) & (capacity - 1);
      slots_[i] = Slot{order[k]->hash, k + 1};
    }
  }

  std::vector<Slot> slots_;
  int shift_ = 64;
};

class VariableCollector {
 public:
  // A node walked before adds nothing: every variable below it is in the set already.
  bool pre(const Expr& e) {
    if (!entered_.try_emplace(e.get()).second) return false;
    switch (e->kind()) {
      case ExprKind::Placeholder:
      case ExprKind::Element:
      case ExprKind::DecisionVar:
      case ExprKind::ArrayLength:
        variables.insert(e);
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
  bool pre(const Cond& c) { return entered_.try_emplace(c.get()).second; }
  void post(const Expr&) {}
  void post(const Cond&) {}

  VariableSet variables;

 private:
  NodeTable<bool> entered_;
};

// ---- extract_nodes ------------------------------------------------------------------------------

// What the two passes of extract_nodes know of one distinct node: the number of matches in its
// subtree, and where the second pass put them.
struct Stretch {
  static constexpr uint64_t kNotYet = ~uint64_t{0};
  uint64_t count = 0;
  uint64_t start = kNotYet;
};
using Stretches = NodeTable<Stretch>;

// First pass: the number of matches below every node, each node counted once. Counting stops
// once the total passes the limit, so a value that shares subtrees cannot overflow the count.
class MatchCounter {
 public:
  MatchCounter(const NodeFilter& filter, uint64_t limit, Stretches& stretches)
      : filter_(filter), limit_(limit), stretches_(stretches) {}

  bool pre(const Expr& e) { return enter(e.get(), filter_.expr(*e)); }
  bool pre(const Cond& c) { return enter(c.get(), filter_.cond(*c)); }
  void post(const Expr& e) { leave(e.get()); }
  void post(const Cond& c) { leave(c.get()); }

  bool over_limit() const { return total_ > limit_; }
  uint64_t total() const { return total_; }

 private:
  bool enter(const void* node, bool matches) {
    if (over_limit()) return false;
    auto [stretch, first] = stretches_.try_emplace(node);
    if (!first) {  // counted already: a walk never meets a node inside its own subtree
      total_ += stretch->count;
      return false;
    }
    totals_before_.push_back(total_);
    if (matches) ++total_;
    return true;
  }
  // The table may have grown while the subtree was walked, so the node is looked up again.
  void leave(const void* node) {
    stretches_.find(node)->count = total_ - totals_before_.back();
    totals_before_.pop_back();
  }

  const NodeFilter& filter_;
  uint64_t limit_;
  Stretches& stretches_;
  uint64_t total_ = 0;
  std::vector<uint64_t> totals_before_;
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
    Stretch& stretch = *stretches_.find(node);  // the first pass met every node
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
  return std::move(collector.variables.order);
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
