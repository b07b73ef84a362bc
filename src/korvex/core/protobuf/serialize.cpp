// The serializer: every tree is written post-order into a node table that holds each distinct
// node once. Two lookups keep it linear in the distinct nodes: a node object already written is
// found by its address (so a subtree shared a million times is walked once), and a new message
// equal to one in the table is found by its hash.
#include "korvex/core/protobuf/serialize.hpp"

#include <algorithm>
#include <cstring>
#include <random>

#include "korvex/core/protobuf/node_table.hpp"

namespace korvex {
namespace {

using table::commutative;
using table::finalise;
using table::has_own_latex;
using table::node_hash;
using table::normalise_product;
using table::normalise_sum;
using table::PointerMap;

Error serialization_error(std::string message) {
  return make_error(ErrorKind::ProtobufSerialization, std::move(message));
}

int32_t unary_kind(UnaryKind kind) {
  switch (kind) {
    case UnaryKind::Abs:
      return 1;
    case UnaryKind::Ceil:
      return 2;
    case UnaryKind::Floor:
      return 3;
    case UnaryKind::Log2:
      return 4;
    case UnaryKind::Log10:
      return 5;
    case UnaryKind::Ln:
      return 6;
  }
  return 0;
}

int32_t var_type(VarKind kind) {
  switch (kind) {
    case VarKind::Binary:
      return 1;
    case VarKind::Integer:
      return 2;
    case VarKind::Continuous:
      return 3;
    case VarKind::SemiInteger:
      return 4;
    case VarKind::SemiContinuous:
      return 5;
  }
  return 0;
}

constexpr size_t kMaxFlatTerms = size_t{1} << 16;

// Writing a long term list waits on memory for each term's node (its reference count at the front,
// its member index at the back); asking for the node a few terms ahead overlaps those waits.
constexpr size_t kPrefetchAhead = 4;
inline void prefetch(const Expr& e) {
  const char* p = reinterpret_cast<const char*>(e.get());
  __builtin_prefetch(p - 16);
  __builtin_prefetch(p + sizeof(Node) - 1);
}

// One node table: insertion-ordered, each distinct message once.
class TableBuilder {
 public:
  std::vector<pb::ExprNode> take() { return std::move(nodes_); }

  // A node object with a single owner is reached once: its owner (a node, itself expanded at most
  // once, or the caller's root) holds it once. Only shared objects go through the address map,
  // whose lookups miss the cache on a large tree.
  Result<uint64_t> write(const Expr& e) {
    if (e.use_count() == 1) return write_with_texts(e);
    if (const uint64_t* known = written_.find(e.get())) return *known;
    KX_TRY_ASSIGN(position, write_with_texts(e));
    written_.insert(e.get(), position);
    return position;
  }

  Result<uint64_t> write(const Cond& c) {
    if (c.use_count() == 1) return write_with_texts(c);
    if (const uint64_t* known = written_.find(c.get())) return *known;
    KX_TRY_ASSIGN(position, write_with_texts(c));
    written_.insert(c.get(), position);
    return position;
  }

  // The node's message; in the private form, with the node's texts.
  Result<uint64_t> write_with_texts(const Expr& e) {
    KX_TRY_ASSIGN(position, write_new(e));
    if (!exact_) return position;
    return with_texts(position, text_or_none(latex_of(*e)), text_or_none(description_of(*e)));
  }
  Result<uint64_t> write_with_texts(const Cond& c) {
    KX_TRY_ASSIGN(position, write_new(c));
    if (!exact_) return position;
    const OptString& latex =
        c->is_comparison() ? c->as<ComparisonOp>().latex : c->as<LogicalOp>().latex;
    return with_texts(position, latex, std::nullopt);
  }

  // The element of an index or forall entry and its optional condition.
  [[gnu::noinline]] Result<pb::Index> write_index(const Expr& element, const Cond& condition) {
    pb::Index index;
    KX_TRY_ASSIGN(e, write(element));
    index.element_id = e;
    if (condition) {
      KX_TRY_ASSIGN(c, write(condition));
      index.condition_id = c;
    }
    return index;
  }

 private:
  uint64_t add(pb::ExprNode&& node) {
    uint64_t h = finalise(node_hash(node));
    if (2 * (nodes_.size() + 1) > slots_.size()) grow();
    size_t mask = slots_.size() - 1;
    size_t i = h & mask;
    // A slot holds the hash's upper half beside the position, so a probe past another node's
    // slot is settled without reading that node's hash or message.
    const uint64_t tag = h & ~uint64_t{0xffffffff};
    for (; slots_[i] != 0; i = (i + 1) & mask) {
      if ((slots_[i] & ~uint64_t{0xffffffff}) != tag) continue;
      uint32_t position = static_cast<uint32_t>(slots_[i]) - 1;
      if (hashes_[position] == h && nodes_[position] == node) return position;
    }
    uint64_t position = nodes_.size();
    slots_[i] = tag | (position + 1);
    nodes_.push_back(std::move(node));
    hashes_.push_back(h);
    return position;
  }

  // Open addressing over node positions (0: empty, else the hash's upper half and position + 1),
  // at most half full.
  void grow() {
    std::vector<uint64_t> bigger(slots_.empty() ? 64 : 2 * slots_.size(), 0);
    size_t mask = bigger.size() - 1;
    for (size_t position = 0; position < nodes_.size(); ++position) {
      uint64_t h = hashes_[position];
      size_t i = h & mask;
      while (bigger[i] != 0) i = (i + 1) & mask;
      bigger[i] = (h & ~uint64_t{0xffffffff}) | (position + 1);
    }
    slots_.swap(bigger);
  }

  static const OptString& text_or_none(const OptString* text) {
    static const OptString none;
    return text ? *text : none;
  }

  // The message at `position` with the node's texts: another entry when it has any.
  [[gnu::noinline]] uint64_t with_texts(uint64_t position, const OptString& latex,
                                        const OptString& description) {
    if (!latex && !description) return position;
    pb::ExprNode node = nodes_[position];
    node.latex = latex;
    node.description = description;
    return add(std::move(node));
  }

  template <class T>
  [[gnu::noinline]] uint64_t add_member(T member) {
    pb::ExprNode node;
    node.kind = std::move(member);
    return add(std::move(node));
  }

  [[gnu::noinline]] Result<std::vector<uint64_t>> write_all(std::span<const Expr> list) {
    std::vector<uint64_t> ids;
    ids.reserve(list.size());
    for (const Expr& e : list) {
      KX_TRY_ASSIGN(id, write(e));
      ids.push_back(id);
    }
    return ids;
  }

  [[gnu::noinline]] Result<pb::Bound> write_bound(const Bound& bound) {
    KX_TRY_ASSIGN(id, write(bound.value));
    switch (bound.kind) {
      case Bound::Kind::Expression:
        return pb::Bound{1, id};
      case Bound::Kind::Placeholder:
        return pb::Bound{2, id};
      case Bound::Kind::Subscript:
        return pb::Bound{3, id};
    }
    return pb::Bound{0, id};
  }

  Result<uint64_t> write_new(const Expr& e) {
    switch (e->kind()) {
      case ExprKind::NumberLit: {
        const Number& n = e->as<NumberLit>().value;
        uint64_t bits;
        if (n.is_integer()) {
          bits = static_cast<uint64_t>(n.integer);
          return add_member(pb::NumberLit{2, bits});
        }
        std::memcpy(&bits, &n.real, sizeof bits);
        return add_member(pb::NumberLit{1, bits});
      }
      case ExprKind::Placeholder: {
        const auto& p = e->as<Placeholder>();
        return add_member(pb::Placeholder{p.name.str(), p.ndim});
      }
      case ExprKind::Element:
        return write_element(e->as<Element>());
      case ExprKind::DecisionVar:
        return write_decision_var(e->as<DecisionVar>());
      case ExprKind::Subscript:
        return write_subscript(e->as<Subscript>());
      case ExprKind::ArrayLength:
        return write_array_length(e->as<ArrayLength>());
      case ExprKind::UnaryOp:
        return write_unary(e->as<UnaryOp>());
      case ExprKind::BinaryOp:
        return write_binary(e->as<BinaryOp>());
      case ExprKind::CommutativeOp:
        return write_commutative(e->as<CommutativeOp>());
      case ExprKind::ReductionOp:
        return write_reduction(e->as<ReductionOp>());
    }
    return serialization_error("unknown expression node");
  }

  // Each case of write_new apart from it: write_new, write and write_with_texts are on the path
  // of every level of a deep value, so their frames hold no message or result of any one case
  // (a deep value is written on a worker thread's small stack too).
  [[gnu::noinline]] Result<uint64_t> write_decision_var(const DecisionVar& v) {
    pb::DecisionVar m;
    KX_TRY_ASSIGN(shape, write_all(v.shape));
    m.shape_ids = std::move(shape);
    if (v.kind != VarKind::Binary) {
      KX_TRY_ASSIGN(lower, write_bound(v.lower));
      KX_TRY_ASSIGN(upper, write_bound(v.upper));
      m.lower_bound = lower;
      m.upper_bound = upper;
    }
    m.type = var_type(v.kind);
    m.name = v.name;
    return add_member(std::move(m));
  }

  [[gnu::noinline]] Result<uint64_t> write_subscript(const Subscript& s) {
    pb::Subscript m;
    switch (s.variable->kind()) {
      case ExprKind::Placeholder:
        m.type = 1;
        break;
      case ExprKind::Element:
        m.type = 2;
        break;
      case ExprKind::DecisionVar:
        m.type = 3;
        break;
      default:
        m.type = 0;
        break;
    }
    KX_TRY_ASSIGN(variable, write(s.variable));
    KX_TRY_ASSIGN(subscripts, write_all(s.subscripts));
    m.ndim = s.ndim;
    m.variable_id = variable;
    m.subscript_ids = std::move(subscripts);
    return add_member(std::move(m));
  }

  [[gnu::noinline]] Result<uint64_t> write_array_length(const ArrayLength& a) {
    KX_TRY_ASSIGN(array, write(a.array));
    return add_member(pb::ArrayLength{array_type(a.array), array, a.axis});
  }

  [[gnu::noinline]] Result<uint64_t> write_unary(const UnaryOp& u) {
    KX_TRY_ASSIGN(operand, write(u.operand));
    return add_member(pb::UnaryOp{unary_kind(u.kind), operand});
  }

  [[gnu::noinline]] Result<uint64_t> write_binary(const BinaryOp& b) {
    KX_TRY_ASSIGN(left, write(b.left));
    KX_TRY_ASSIGN(right, write(b.right));
    return add_member(pb::BinaryOp{b.kind == BinaryKind::Pow ? 1 : 2, left, right});
  }

  [[gnu::noinline]] Result<uint64_t> write_reduction(const ReductionOp& r) {
    KX_TRY_ASSIGN(index, write_index(r.index, r.condition));
    KX_TRY_ASSIGN(operand, write(r.operand));
    return add_member(
        pb::ReductionOp{r.kind == ReductionKind::Sum ? 1 : 2, std::move(index), operand});
  }

  static int32_t array_type(const Expr& array) {
    switch (array->kind()) {
      case ExprKind::Placeholder:
        return 1;
      case ExprKind::Element:
        return 2;
      case ExprKind::Subscript:
        switch (array->as<Subscript>().variable->kind()) {
          case ExprKind::Placeholder:
            return 3;
          case ExprKind::Element:
            return 4;
          default:
            return 0;
        }
      default:
        return 0;
    }
  }

  [[gnu::noinline]] Result<uint64_t> write_element(const Element& element) {
    pb::Element m;
    if (const Range* range = std::get_if<Range>(&element.belong_to)) {
      KX_TRY_ASSIGN(start, write(range->start));
      KX_TRY_ASSIGN(end, write(range->end));
      m.belong_to.emplace<4>(pb::Range{start, end});
    } else {
      const Expr& set = std::get<Expr>(element.belong_to);
      int32_t type = array_type(set);
      // The public form has no type for a subscripted decision variable; the private one uses 3
      // (any subscript), which the reader accepts for every subscript.
      if (type == 0 && exact_) type = 3;
      if (type == 0) {
        return serialization_error("the element `" + element.name +
                                   "` runs over a subscripted decision variable, which cannot be "
                                   "serialized");
      }
      KX_TRY_ASSIGN(id, write(set));
      m.belong_to.emplace<3>(pb::Bound{type, id});
    }
    m.name = element.name;
    m.ndim = element.ndim;
    return add_member(std::move(m));
  }

  // The number of terms of `op` with its nested operations of the same kind opened, counted once
  // per node and saturating just above kMaxFlatTerms.
  size_t flat_size(const CommutativeOp& op) {
    size_t total = 0;
    for (const Expr& t : op.terms) {
      const CommutativeOp* nested = commutative(t, op.kind);
      size_t size = 1;
      if (nested != nullptr) {
        if (const uint64_t* known = flat_sizes_.find(t.get())) {
          size = *known;
        } else {
          size = flat_size(*nested);
          flat_sizes_.insert(t.get(), size);
        }
      }
      total = std::min(total + size, kMaxFlatTerms + 1);
    }
    return total;
  }

  [[gnu::noinline]] Result<uint64_t> write_commutative(const CommutativeOp& op) {
    int32_t kind = 0;
    switch (op.kind) {
      case CommutativeKind::Add:
        kind = 1;
        break;
      case CommutativeKind::Mul:
        kind = 2;
        break;
      case CommutativeKind::Min:
        kind = 3;
        break;
      case CommutativeKind::Max:
        kind = 4;
        break;
    }
    bool normalise = false;
    if (op.kind == CommutativeKind::Add || op.kind == CommutativeKind::Mul) {
      for (const Expr& t : op.terms) {
        if (has_own_latex(t)) {
          normalise = true;
          break;
        }
      }
      // Opening nested operations that share subtrees can multiply the terms without bound
      // ((s + s) + (s + s) ... forty levels down is 2^40 terms): such a list is written as built.
      if (normalise && flat_size(op) > kMaxFlatTerms) normalise = false;
      if (exact_) normalise = false;
    }
    std::vector<uint64_t> ids;
    if (normalise) {
      std::vector<Expr> terms;
      if (op.kind == CommutativeKind::Add) {
        terms = normalise_sum(op.terms);
      } else {
        KX_TRY(normalise_product(op.terms, terms));
      }
      // The normalised list may hold nodes made just now (merged powers, summed constants);
      // they stay alive with the builder, since their addresses key the written positions.
      keep_alive_.insert(keep_alive_.end(), terms.begin(), terms.end());
      if (terms.size() == 1) return write(terms.front());
      KX_TRY_ASSIGN(written, write_all(terms));
      ids = std::move(written);
    } else {
      ids.reserve(op.terms.size());
      const size_t n = op.terms.size();
      for (size_t k = 0; k < n; ++k) {
        if (k + kPrefetchAhead < n) prefetch(op.terms[k + kPrefetchAhead]);
        KX_TRY_ASSIGN(id, write(op.terms[k]));
        ids.push_back(id);
      }
    }
    return add_member(pb::CommutativeOp{kind, std::move(ids)});
  }

  Result<uint64_t> write_new(const Cond& c) {
    if (const auto* cmp = c->get_if<ComparisonOp>()) {
      KX_TRY_ASSIGN(left, write(cmp->left));
      KX_TRY_ASSIGN(right, write(cmp->right));
      // ==, !=, <, <=, >, >= are 3 to 8, in the order of ComparisonKind.
      return add_member(pb::BinaryOp{3 + static_cast<int32_t>(cmp->kind), left, right});
    }
    const auto& l = c->as<LogicalOp>();
    std::vector<uint64_t> ids;
    ids.reserve(l.terms.size());
    for (const Cond& t : l.terms) {
      KX_TRY_ASSIGN(id, write(t));
      ids.push_back(id);
    }
    // and, or, xor are 5 to 7, in the order of LogicalKind.
    return add_member(pb::CommutativeOp{5 + static_cast<int32_t>(l.kind), std::move(ids)});
  }

  const bool exact_ = pb::ExactForm::active();
  std::vector<pb::ExprNode> nodes_;
  std::vector<uint64_t> hashes_;
  std::vector<uint64_t> slots_;
  PointerMap written_;
  PointerMap flat_sizes_;
  std::vector<Expr> keep_alive_;
};

template <class T>
Result<pb::Expr> expr_message(const T& root) {
  TableBuilder table;
  KX_TRY_ASSIGN(root_id, table.write(root));
  return pb::Expr{new_uuid(), root_id, table.take()};
}

Result<pb::ForallList> forall_message(const ForallList& forall) {
  TableBuilder table;
  pb::ForallList m;
  m.indices.reserve(forall.size());
  for (const ForallItem& item : forall) {
    KX_TRY_ASSIGN(index, table.write_index(item.element, item.condition));
    m.indices.push_back(std::move(index));
  }
  m.expr_nodes = table.take();
  return m;
}

Result<pb::Constraint> constraint_body(const Constraint& c) {
  pb::Constraint m;
  m.id = new_uuid();
  m.name = c.name;
  switch (c.sense) {
    case ConstraintSense::Equal:
      m.sense = 1;
      break;
    case ConstraintSense::LessThanEqual:
      m.sense = 2;
      break;
    case ConstraintSense::GreaterThanEqual:
      m.sense = 3;
      break;
  }
  KX_TRY_ASSIGN(left, expr_message(c.left));
  KX_TRY_ASSIGN(right, expr_message(c.right));
  KX_TRY_ASSIGN(forall, forall_message(c.forall));
  m.left = std::move(left);
  m.right = std::move(right);
  m.forall_list = std::move(forall);
  return m;
}

Result<pb::CustomPenaltyTerm> penalty_body(const CustomPenaltyTerm& t) {
  pb::CustomPenaltyTerm m;
  m.id = new_uuid();
  m.name = t.name;
  KX_TRY_ASSIGN(term, expr_message(t.expression));
  KX_TRY_ASSIGN(forall, forall_message(t.forall));
  m.term = std::move(term);
  m.forall_list = std::move(forall);
  return m;
}

template <size_t I, class Body>
pb::Header header(Body body) {
  pb::Header h;
  h.id = new_uuid();
  h.version = 1;
  h.body.emplace<I>(std::move(body));
  return h;
}

}  // namespace

std::string new_uuid() {
  thread_local std::mt19937_64 engine{[] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }()};
  uint64_t hi = engine(), lo = engine();
  hi = (hi & ~0xf000ULL) | 0x4000ULL;        // version 4
  lo = (lo & ~(3ULL << 62)) | (2ULL << 62);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int k = 0; k < 32; ++k) {
    uint64_t word = k < 16 ? hi : lo;
    int shift = 60 - 4 * (k % 16);
    if (k == 8 || k == 12 || k == 16 || k == 20) out.push_back('-');
    out.push_back(kHex[(word >> shift) & 0xf]);
  }
  return out;
}

Result<pb::Header> problem_message(const Problem& problem) {
  pb::Problem m;
  m.id = new_uuid();
  m.name = problem.name;
  m.sense = problem.sense == ProblemSense::Minimize ? 1 : 2;
  KX_TRY_ASSIGN(objective, expr_message(problem.objective));
  m.objective_function = std::move(objective);
  for (const auto& [name, c] : problem.constraints) {
    KX_TRY_ASSIGN(body, constraint_body(*c));
    m.constraints.emplace(name, std::move(body));
  }
  for (const auto& [name, t] : problem.custom_penalty_terms) {
    KX_TRY_ASSIGN(body, penalty_body(*t));
    m.custom_penalty_terms.emplace(name, std::move(body));
  }
  return header<pb::kProblemBody>(std::move(m));
}

Result<pb::Header> constraint_message(const Constraint& constraint) {
  KX_TRY_ASSIGN(body, constraint_body(constraint));
  return header<pb::kConstraintBody>(std::move(body));
}

Result<pb::Header> penalty_message(const CustomPenaltyTerm& term) {
  KX_TRY_ASSIGN(body, penalty_body(term));
  return header<pb::kPenaltyBody>(std::move(body));
}

Result<pb::Header> expression_message(const Expr& expr) {
  KX_TRY_ASSIGN(body, expr_message(expr));
  return header<pb::kExprBody>(std::move(body));
}

Result<pb::Header> condition_message(const Cond& cond) {
  KX_TRY_ASSIGN(body, expr_message(cond));
  return header<pb::kExprBody>(std::move(body));
}

}  // namespace korvex
