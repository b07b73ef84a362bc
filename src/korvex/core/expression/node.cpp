#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "korvex/core/expression/expression.hpp"
#include "korvex/core/expression/overloaded.hpp"

namespace korvex {
namespace {

uint64_t mix(uint64_t h, uint64_t v) {
  // 64-bit variant of boost's hash_combine with a murmur finaliser on the value.
  v ^= v >> 33;
  v *= 0xff51afd7ed558ccdULL;
  v ^= v >> 33;
  return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

uint64_t hash_string(std::string_view s) { return std::hash<std::string_view>{}(s); }

uint64_t hash_double(double d) {
  if (d == 0.0) d = 0.0;  // -0.0 equals 0.0
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

struct Summary {
  uint64_t hash;
  uint32_t depth = 0;
  bool has_nan = false;
  bool has_decision_var = false;
  void add(const Expr& e) {
    hash = mix(hash, e->hash);
    depth = std::max<uint32_t>(depth, e->depth);
    has_nan = has_nan || e->has_nan;
  }
  void add(const Cond& c) {
    if (!c) {
      hash = mix(hash, 0);
      return;
    }
    hash = mix(hash, c->hash);
    depth = std::max<uint32_t>(depth, c->depth);
    has_nan = has_nan || c->has_nan;
  }
  void add(std::span<const Expr> list) {
    hash = mix(hash, list.size());
    for (const Expr& e : list) add(e);
  }
  void add(const Bound& b) {
    hash = mix(hash, static_cast<uint64_t>(b.kind));
    add(b.value);
  }
  void add(const BelongTo& b) {
    if (const Range* r = std::get_if<Range>(&b)) {
      hash = mix(hash, 1);
      add(r->start);
      add(r->end);
    } else {
      hash = mix(hash, 2);
      add(std::get<Expr>(b));
    }
  }
  void add_value(uint64_t v) { hash = mix(hash, v); }
};

Summary summarise(const ExprData& data) {
  Summary s{static_cast<uint64_t>(data.index()) * 0x9ddfea08eb382d69ULL};
  std::visit(overloaded{
                 [&](const NumberLit& n) {
                   double d = n.value.as_double();
                   s.has_nan = std::isnan(d);
                   s.add_value(hash_double(d));
                 },
                 [&](const Placeholder& p) {
                   s.add_value(hash_string(p.name));
                   s.add_value(p.ndim);
                 },
                 [&](const Element& e) {
                   s.add_value(hash_string(e.name));
                   s.add_value(e.ndim);
                   s.add(e.belong_to);
                 },
                 [&](const DecisionVar& v) {
                   s.has_decision_var = true;
                   s.add_value(static_cast<uint64_t>(v.kind));
                   s.add_value(hash_string(v.name));
                   s.add(v.shape);
                   s.add(v.lower);
                   s.add(v.upper);
                 },
                 [&](const Subscript& v) {
                   s.has_decision_var = v.variable->kind() == ExprKind::DecisionVar;
                   s.add(v.variable);
                   s.add(v.subscripts);
                   s.add_value(v.ndim);
                 },
                 [&](const ArrayLength& a) {
                   s.add(a.array);
                   s.add_value(a.axis);
                 },
                 [&](const UnaryOp& u) {
                   s.add_value(static_cast<uint64_t>(u.kind));
                   s.add(u.operand);
                 },
                 [&](const BinaryOp& b) {
                   s.add_value(static_cast<uint64_t>(b.kind));
                   s.add(b.left);
                   s.add(b.right);
                   s.has_decision_var = b.left->has_decision_var || b.right->has_decision_var;
                 },
                 [&](const CommutativeOp& c) {
                   // The body's summary is kept beside it (TermsAccess), a left fold over the
                   // body from the kind's seed, so appending updates it per term; the held-apart
                   // constant or coefficient is mixed in last. A sum's hash is then the fold over
                   // its terms in order; a product's folds its coefficient in after the rest, so
                   // a changed coefficient needs no pass over the others.
                   const Terms::BodySummary& body = c.terms.body_summary();
                   s.hash = body.hash;
                   s.depth = body.depth;
                   s.has_nan = body.has_nan;
                   s.has_decision_var = body.has_decision_var;
                   for (const Expr* apart : {&c.terms.tail(), &c.terms.head()}) {
                     if (!*apart) continue;
                     s.add(*apart);
                     s.has_decision_var = s.has_decision_var || (*apart)->has_decision_var;
                   }
                 },
                 [&](const ReductionOp& r) {
                   s.add_value(static_cast<uint64_t>(r.kind));
                   s.add(r.index);
                   s.add(r.condition);
                   s.add(r.operand);
                   s.has_decision_var = r.operand->has_decision_var;
                 },
             },
             data);
  return s;
}

Summary summarise(const CondData& data) {
  Summary s{0x2545f4914f6cdd1dULL + data.index()};
  std::visit(overloaded{
                 [&](const ComparisonOp& c) {
                   s.add_value(static_cast<uint64_t>(c.kind));
                   s.add(c.left);
                   s.add(c.right);
                   s.has_decision_var = c.left->has_decision_var || c.right->has_decision_var;
                 },
                 [&](const LogicalOp& l) {
                   s.add_value(static_cast<uint64_t>(l.kind));
                   s.add_value(l.terms.size());
                   for (const Cond& t : l.terms) {
                     s.add(t);
                     s.has_decision_var = s.has_decision_var || t->has_decision_var;
                   }
                 },
             },
             data);
  return s;
}

Error too_deep() {
  return make_error(ErrorKind::Recursion, "the expression is nested more than " +
                                              std::to_string(kMaxDepth) + " levels deep");
}

// Releases nodes one at a time. The outermost destructor on a thread owns one; a destructor run
// while it drains hands its children over instead of releasing them itself, so the depth of the
// C stack stays constant however deep the value.
class Reaper {
 public:
  static Reaper* active() { return active_; }

  void take(Expr& e) { take_sole(e, exprs_); }
  void take(Cond& c) { take_sole(c, conds_); }
#define KX_TAKE(T) void take(T& record);
  KX_EXPR_KINDS(KX_TAKE)
  KX_COND_KINDS(KX_TAKE)
#undef KX_TAKE

  void drain() {
    active_ = this;
    while (!exprs_.empty() || !conds_.empty()) {
      if (!exprs_.empty()) {
        Expr last = std::move(exprs_.back());
        exprs_.pop_back();
      } else {
        Cond last = std::move(conds_.back());
        conds_.pop_back();
      }
    }
    active_ = nullptr;
  }

 private:
  template <class P>
  static void take_sole(P& p, std::vector<P>& into) {
    // A child held elsewhere too only loses one owner here: nothing below it is released.
    if (!p || p.use_count() != 1) return;
    try {
      into.push_back(std::move(p));
    } catch (...) {
      // Without memory to queue it the child is released by its owner as usual.
    }
  }

  std::vector<Expr> exprs_;
  std::vector<Cond> conds_;
  static thread_local Reaper* active_;
};

thread_local Reaper* Reaper::active_ = nullptr;

void Reaper::take(NumberLit&) {}
void Reaper::take(Placeholder&) {}
void Reaper::take(Element& e) {
  if (Range* r = std::get_if<Range>(&e.belong_to)) {
    take(r->start);
    take(r->end);
  } else {
    take(std::get<Expr>(e.belong_to));
  }
}
void Reaper::take(DecisionVar& v) {
  for (Expr& s : v.shape) take(s);
  take(v.lower.value);
  take(v.upper.value);
}
void Reaper::take(Subscript& s) {
  take(s.variable);
  for (Expr& t : s.subscripts) take(t);
}
void Reaper::take(ArrayLength& a) { take(a.array); }
void Reaper::take(UnaryOp& u) { take(u.operand); }
void Reaper::take(BinaryOp& b) {
  take(b.left);
  take(b.right);
}
void Reaper::take(CommutativeOp& c) {
  c.terms.release_sole([&](Expr&& t) {
    Expr term = std::move(t);
    take(term);
  });
}
void Reaper::take(ReductionOp& r) {
  take(r.index);
  take(r.condition);
  take(r.operand);
}
void Reaper::take(ComparisonOp& c) {
  take(c.left);
  take(c.right);
}
void Reaper::take(LogicalOp& l) {
  for (Cond& t : l.terms) take(t);
}

template <class Record>
void release_children(Record& record) {
  if (Reaper* reaper = Reaper::active()) {
    reaper->take(record);
    return;
  }
  Reaper reaper;
  reaper.take(record);
  reaper.drain();
}

}  // namespace

// A node's records are released before the node, so that the children only it holds are handed
// to the reaper rather than released by nested destructors.
void destroy(const Node* node) noexcept {
  switch (node->kind()) {
#define KX_CASE(T)                                                            \
  case ExprKind::T: {                                                         \
    auto* full = const_cast<NodeOf<T>*>(static_cast<const NodeOf<T>*>(node)); \
    release_children(full->record);                                           \
    delete full;                                                              \
    return;                                                                   \
  }
    KX_EXPR_KINDS(KX_CASE)
#undef KX_CASE
  }
}

void destroy(const CondNode* node) noexcept {
  auto* full = const_cast<CondNode*>(node);
  std::visit([](auto& record) { release_children(record); }, full->data);
  delete full;
}

void wrong_node_kind(ExprKind held, ExprKind asked) {
  throw std::logic_error("a node of kind " + std::to_string(static_cast<int>(held)) +
                         " was read as kind " + std::to_string(static_cast<int>(asked)));
}

ExprData data_of(const Node& node) {
  return visit(node, [](const auto& record) -> ExprData { return record; });
}

// The one place that lays out a Terms' storage and keeps its body summary.
class TermsAccess {
 public:
  static uint64_t seed(CommutativeKind kind) {
    Summary s{static_cast<uint64_t>(ExprKind::CommutativeOp) * 0x9ddfea08eb382d69ULL};
    s.add_value(static_cast<uint64_t>(kind));
    return s.hash;
  }

  static void add(Terms::BodySummary& b, const Expr& t) {
    b.hash = mix(b.hash, t->hash);
    b.depth = std::max(b.depth, t->depth);
    b.has_nan = b.has_nan || t->has_nan;
    b.has_decision_var = b.has_decision_var || t->has_decision_var;
    b.has_literal = b.has_literal || t->kind() == ExprKind::NumberLit;
  }

  // A list built in one piece: a sum's trailing literal and a product's leading literal are held
  // apart from the body, and the body is summarised.
  static void prepare(CommutativeKind kind, Terms& t) {
    bool fresh =
        !t.head_ && !t.tail_ && (!t.buffer_ || t.buffer_.use_count() == 1) && t.owns_buffer_end();
    bool apart = t.summary_.size > 0 &&
                 ((kind == CommutativeKind::Add && is_literal(t.body(t.summary_.size - 1))) ||
                  (kind == CommutativeKind::Mul && is_literal(t.body(0))));
    if (!fresh || apart) {
      assign(kind, t, t);
      return;
    }
    const uint32_t size = t.summary_.size;
    t.summary_ = Terms::BodySummary{seed(kind)};
    t.summary_.size = size;
    for (size_t i = 0; i < size; ++i) add(t.summary_, t.body(i));
    t.set_floor_depth();
  }

  // Lays out `list` in `t`: a sum's trailing literal and a product's leading literal are held
  // apart from the body, and the body is summarised.
  static void assign(CommutativeKind kind, Terms& t, std::vector<Expr> list) {
    size_t first = 0, last = list.size();
    t.head_ = nullptr;
    t.tail_ = nullptr;
    if (kind == CommutativeKind::Add && last > 0 && is_literal(list[last - 1])) {
      t.tail_ = std::move(list[--last]);
    } else if (kind == CommutativeKind::Mul && last > 0 && is_literal(list[0])) {
      t.head_ = std::move(list[first++]);
    }
    t.first_ = nullptr;
    t.second_ = nullptr;
    t.buffer_ = nullptr;
    t.summary_ = Terms::BodySummary{seed(kind)};
    for (size_t i = first; i < last; ++i) {
      add(t.summary_, list[i]);
      t.push_body(std::move(list[i]));
    }
    t.set_floor_depth();
  }

  static bool is_literal(const Expr& e) { return e->kind() == ExprKind::NumberLit; }

  // `base`'s body with `more` appended, sharing its buffer when nothing was appended to it yet.
  static Terms extended(const Terms& base, std::span<const Expr> more, Expr head, Expr tail) {
    Terms out;
    out.head_ = std::move(head);
    out.tail_ = std::move(tail);
    out.summary_ = base.summary_;
    // A term deeper than the shallowest node sharing the buffer might hold one of them: appended
    // to the buffer, it would keep that node, and so the buffer, alive through the buffer itself.
    // Such an extension lays out a buffer of its own.
    bool shallow = !base.buffer_ || std::ranges::all_of(more, [&](const Expr& e) {
      return e->depth <= base.buffer_->floor_depth;
    });
    if (more.empty() || (base.owns_buffer_end() && shallow)) {
      out.first_ = base.first_;
      out.second_ = base.second_;
      out.buffer_ = base.buffer_;
    } else {
      out.summary_.size = 0;
      for (size_t i = 0; i < base.summary_.size; ++i) out.push_body(base.body(i));
    }
    for (const Expr& e : more) {
      out.push_body(e);
      add(out.summary_, e);
    }
    out.set_floor_depth();
    return out;
  }
};

namespace {

template <class Header>
void set_header(Header& node, const Summary& s) {
  node.hash = s.hash;
  node.depth = static_cast<uint16_t>(s.depth + 1);
  node.has_nan = s.has_nan;
  node.has_decision_var = s.has_decision_var;
}

Result<Expr> finish_node(ExprData data, const Summary& s) {
  if (s.depth >= kMaxDepth) return too_deep();
  Node* node = std::visit(
      [](auto& record) -> Node* {
        using T = std::decay_t<decltype(record)>;
        return new NodeOf<T>(std::move(record));
      },
      data);
  set_header(*node, s);
  return Expr(node);
}

Result<Expr> extend(const Expr& op, std::span<const Expr> more, Expr head, Expr tail) {
  const auto& c = op->as<CommutativeOp>();
  auto is_literal = [](const Expr& e) { return e->kind() == ExprKind::NumberLit; };
  bool add = c.kind == CommutativeKind::Add;
  bool mul = c.kind == CommutativeKind::Mul;
  // Keeps the layout prepare() gives: a literal at a sum's end or a product's front is held
  // apart. An extension that would break it is built in one piece instead (never the case for
  // the arithmetic's own extensions).
  if ((head && !mul) || (tail && !add) ||
      (add && !tail && !more.empty() && is_literal(more.back())) ||
      (mul && !head && c.terms.body_size() == 0 && !more.empty() && is_literal(more.front()))) {
    std::vector<Expr> list;
    list.reserve(c.terms.size() + more.size() + 2);
    if (head) list.push_back(std::move(head));
    for (size_t i = 0; i < c.terms.body_size(); ++i) list.push_back(c.terms.body(i));
    list.insert(list.end(), more.begin(), more.end());
    if (tail) list.push_back(std::move(tail));
    return make_expr(CommutativeOp{c.kind, std::move(list), std::nullopt});
  }
  ExprData data = CommutativeOp{
      c.kind, TermsAccess::extended(c.terms, more, std::move(head), std::move(tail)), std::nullopt};
  Summary s = summarise(data);
  return finish_node(std::move(data), s);
}

}  // namespace

Result<Expr> make_expr(ExprData data) {
  if (auto* c = std::get_if<CommutativeOp>(&data)) TermsAccess::prepare(c->kind, c->terms);
  Summary s = summarise(data);
  return finish_node(std::move(data), s);
}

Result<Expr> make_commutative_expr(CommutativeKind kind, std::vector<Expr> terms) {
  ExprData data = CommutativeOp{kind, Terms(), std::nullopt};
  TermsAccess::assign(kind, std::get<CommutativeOp>(data).terms, std::move(terms));
  Summary s = summarise(data);
  return finish_node(std::move(data), s);
}

Result<Expr> append_term(const Expr& op, Expr term) {
  const Terms& t = op->as<CommutativeOp>().terms;
  return extend(op, std::span<const Expr>(&term, 1), t.head(), t.tail());
}

Result<Expr> extend_terms(const Expr& op, const std::vector<Expr>& more, Expr head, Expr tail) {
  return extend(op, more, std::move(head), std::move(tail));
}

Result<Cond> make_cond(CondData data) {
  Summary s = summarise(data);
  if (s.depth >= kMaxDepth) return too_deep();
  auto* node = new CondNode(std::move(data));
  set_header(*node, s);
  return Cond(node);
}

Expr number_expr(Number value) { return *make_expr(NumberLit{value}); }

namespace {

// A copy of `expr` whose record `change` has changed; `expr` itself when its kind has no such
// field. The copy keeps the node's hash, depth and flags: texts take no part in them.
template <class Change>
Expr changed_copy(const Expr& expr, Change&& change) {
  Node* node = visit(*expr, [&](const auto& record) -> Node* {
    using T = std::decay_t<decltype(record)>;
    if constexpr (std::is_invocable_v<Change&, T&>) {
      auto* copy = new NodeOf<T>(record);
      change(copy->record);
      return copy;
    } else {
      return nullptr;
    }
  });
  if (!node) return expr;
  node->hash = expr->hash;
  node->depth = expr->depth;
  node->has_nan = expr->has_nan;
  node->has_decision_var = expr->has_decision_var;
  return Expr(node);
}

template <class T>
concept HasLatex = requires(T& r) { r.latex; };
template <class T>
concept HasDescription = requires(T& r) { r.description; };

}  // namespace

Expr with_latex(const Expr& expr, OptString latex) {
  return changed_copy(expr, [&]<HasLatex T>(T& r) { r.latex = std::move(latex); });
}

Expr with_description(const Expr& expr, OptString description) {
  return changed_copy(expr,
                      [&]<HasDescription T>(T& r) { r.description = std::move(description); });
}

const OptString* latex_of(const Node& node) {
  return visit(node, []<class T>(const T& r) -> const OptString* {
    if constexpr (HasLatex<T>) return &r.latex;
    return nullptr;
  });
}

bool is_opaque(const Node& node) {
  if (node.kind() == ExprKind::Subscript) return false;
  const OptString* latex = latex_of(node);
  return latex != nullptr && latex->has_value();
}

const OptString* description_of(const Node& node) {
  return visit(node, []<class T>(const T& r) -> const OptString* {
    if constexpr (HasDescription<T>) return &r.description;
    return nullptr;
  });
}

Cond with_latex(const Cond& cond, OptString latex) {
  auto* node = new CondNode(*cond);
  std::visit([&](auto& r) { r.latex = std::move(latex); }, node->data);
  return Cond(node);
}

uint64_t ndim_of(const Node& node) {
  switch (node.kind()) {
    case ExprKind::Placeholder:
      return node.as<Placeholder>().ndim;
    case ExprKind::Element:
      return node.as<Element>().ndim;
    case ExprKind::DecisionVar:
      return node.as<DecisionVar>().shape.size();
    case ExprKind::Subscript:
      return node.as<Subscript>().ndim;
    case ExprKind::NumberLit:
    case ExprKind::ArrayLength:
    case ExprKind::UnaryOp:
    case ExprKind::BinaryOp:
    case ExprKind::CommutativeOp:
    case ExprKind::ReductionOp:
      return 0;
  }
  return 0;
}

std::string_view var_kind_text(VarKind kind) {
  switch (kind) {
    case VarKind::Binary:
      return "Binary";
    case VarKind::Integer:
      return "Integer";
    case VarKind::Continuous:
      return "Continuous";
    case VarKind::SemiInteger:
      return "SemiInteger";
    case VarKind::SemiContinuous:
      return "SemiContinuous";
  }
  return "";
}

}  // namespace korvex
