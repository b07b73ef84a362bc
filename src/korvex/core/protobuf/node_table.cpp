// The node table's parts: hashing of node messages and the normalisation of term lists.
#include "korvex/core/protobuf/node_table.hpp"

#include "korvex/core/expression/arithmetic.hpp"
#include "korvex/core/expression/equality.hpp"

namespace korvex::table {
namespace {

uint64_t mix(uint64_t h, uint64_t v) {
  v *= 0xff51afd7ed558ccdULL;
  v ^= v >> 32;
  return (h ^ v) * 0x9e3779b97f4a7c15ULL + 0x632be59bd9b4e019ULL;
}

uint64_t mix(uint64_t h, const std::string& s) { return mix(h, std::hash<std::string>{}(s)); }

uint64_t mix(uint64_t h, const std::vector<uint64_t>& ids) {
  h = mix(h, ids.size());
  for (uint64_t id : ids) h = mix(h, id);
  return h;
}

uint64_t mix(uint64_t h, const std::optional<pb::Bound>& b) {
  if (!b) return mix(h, 0xb0);
  return mix(mix(mix(h, 0xb1), static_cast<uint64_t>(b->type)), b->bound_id);
}

}  // namespace

uint64_t node_hash(const pb::ExprNode& node) {
  uint64_t h = mix(0x51ed27, node.kind.index());
  switch (node.kind.index()) {
    case pb::kNoMember:
      return h;
    case pb::kNumberLit: {
      const auto& m = std::get<pb::kNumberLit>(node.kind);
      return mix(mix(h, static_cast<uint64_t>(m.type)), m.value);
    }
    case pb::kPlaceholder: {
      const auto& m = std::get<pb::kPlaceholder>(node.kind);
      return mix(mix(h, m.name), m.ndim);
    }
    case pb::kDecisionVar: {
      const auto& m = std::get<pb::kDecisionVar>(node.kind);
      h = mix(mix(mix(h, static_cast<uint64_t>(m.type)), m.name), m.shape_ids);
      return mix(mix(h, m.lower_bound), m.upper_bound);
    }
    case pb::kArrayLength: {
      const auto& m = std::get<pb::kArrayLength>(node.kind);
      return mix(mix(mix(h, static_cast<uint64_t>(m.type)), m.array_id), m.axis);
    }
    case pb::kUnaryOp: {
      const auto& m = std::get<pb::kUnaryOp>(node.kind);
      return mix(mix(h, static_cast<uint64_t>(m.kind)), m.operand_id);
    }
    case pb::kBinaryOp: {
      const auto& m = std::get<pb::kBinaryOp>(node.kind);
      return mix(mix(mix(h, static_cast<uint64_t>(m.kind)), m.left_id), m.right_id);
    }
    case pb::kCommutativeOp: {
      const auto& m = std::get<pb::kCommutativeOp>(node.kind);
      return mix(mix(h, static_cast<uint64_t>(m.kind)), m.term_ids);
    }
    case pb::kElement: {
      const auto& m = std::get<pb::kElement>(node.kind);
      h = mix(mix(mix(h, m.name), m.ndim), m.belong_to.index());
      if (m.belong_to.index() == 3) {
        const pb::Bound& b = std::get<3>(m.belong_to);
        return mix(mix(h, static_cast<uint64_t>(b.type)), b.bound_id);
      }
      if (m.belong_to.index() == 4) {
        const pb::Range& r = std::get<4>(m.belong_to);
        return mix(mix(h, r.start_id), r.end_id);
      }
      return h;
    }
    case pb::kSubscript: {
      const auto& m = std::get<pb::kSubscript>(node.kind);
      h = mix(mix(mix(h, m.ndim), static_cast<uint64_t>(m.type)), m.variable_id);
      return mix(h, m.subscript_ids);
    }
    case pb::kReductionOp: {
      const auto& m = std::get<pb::kReductionOp>(node.kind);
      h = mix(mix(h, static_cast<uint64_t>(m.kind)), m.operand_id);
      if (!m.index) return mix(h, 0xa0);
      h = mix(mix(h, 0xa1), m.index->element_id);
      return m.index->condition_id ? mix(mix(h, 0xc1), *m.index->condition_id) : mix(h, 0xc0);
    }
  }
  return h;
}

bool has_own_latex(const Expr& e) {
  switch (e->kind()) {
    case ExprKind::NumberLit:
    case ExprKind::Subscript:
      return false;
    case ExprKind::Placeholder:
      return e->as<Placeholder>().latex.has_value();
    case ExprKind::Element:
      return e->as<Element>().latex.has_value();
    case ExprKind::DecisionVar:
      return e->as<DecisionVar>().latex.has_value();
    case ExprKind::ArrayLength:
      return e->as<ArrayLength>().latex.has_value();
    case ExprKind::UnaryOp:
      return e->as<UnaryOp>().latex.has_value();
    case ExprKind::BinaryOp:
      return e->as<BinaryOp>().latex.has_value();
    case ExprKind::CommutativeOp:
      return e->as<CommutativeOp>().latex.has_value();
    case ExprKind::ReductionOp:
      return e->as<ReductionOp>().latex.has_value();
  }
  return false;
}

const CommutativeOp* commutative(const Expr& e, CommutativeKind kind) {
  const auto* c = e->get_if<CommutativeOp>();
  return c != nullptr && c->kind == kind ? c : nullptr;
}

namespace {

const Number* literal(const Expr& e) {
  const auto* n = e->get_if<NumberLit>();
  return n != nullptr ? &n->value : nullptr;
}

const BinaryOp* power(const Expr& e) {
  const auto* b = e->get_if<BinaryOp>();
  return b != nullptr && b->kind == BinaryKind::Pow ? b : nullptr;
}

void take_sum_term(const Expr& t, std::vector<Expr>& out);

void flatten_sum(const Terms& terms, std::vector<Expr>& out) {
  for (const Expr& t : terms) {
    if (const CommutativeOp* nested = commutative(t, CommutativeKind::Add)) {
      std::vector<Expr> inner;
      flatten_sum(nested->terms, inner);
      for (const Expr& u : inner) take_sum_term(u, out);
    } else {
      take_sum_term(t, out);
    }
  }
}

void take_sum_term(const Expr& t, std::vector<Expr>& out) {
  const Number* trailing = out.empty() ? nullptr : literal(out.back());
  if (const Number* n = literal(t)) {
    if (trailing != nullptr) {
      out.back() = number_expr(add_numbers(*trailing, *n));
    } else {
      out.push_back(t);
    }
  } else if (trailing != nullptr) {
    out.insert(out.end() - 1, t);
  } else {
    out.push_back(t);
  }
}

}  // namespace

std::vector<Expr> normalise_sum(const Terms& terms) {
  std::vector<Expr> out;
  flatten_sum(terms, out);
  std::erase_if(out, [](const Expr& e) {
    const Number* n = literal(e);
    return n != nullptr && is_zero(*n);
  });
  return out;
}

Result<void> normalise_product(const Terms& terms, std::vector<Expr>& out) {
  for (size_t k = 0; k < terms.size(); ++k) {
    const Expr& t = terms[k];
    if (const BinaryOp* p = power(t)) {
      const BinaryOp* next = k + 1 < terms.size() ? power(terms[k + 1]) : nullptr;
      if (next != nullptr && equal(p->left, next->left)) {
        KX_TRY_ASSIGN(exponent, add(p->right, next->right));
        KX_TRY_ASSIGN(merged,
                      make_expr(BinaryOp{BinaryKind::Pow, p->left, std::move(exponent), {}}));
        out.push_back(std::move(merged));
        ++k;
      } else {
        out.push_back(t);
      }
    } else if (const CommutativeOp* nested = commutative(t, CommutativeKind::Mul)) {
      std::vector<Expr> inner;
      KX_TRY(normalise_product(nested->terms, inner));
      if (!inner.empty()) {
        if (const Number* n = literal(inner.front())) {
          Number constant = *n;
          inner.front() = inner.back();
          inner.pop_back();
          if (const Number* lead = out.empty() ? nullptr : literal(out.front())) {
            out.front() = number_expr(mul_numbers(*lead, constant));
          } else {
            out.insert(out.begin(), number_expr(constant));
          }
        }
      }
      out.insert(out.end(), inner.begin(), inner.end());
    } else {
      out.push_back(t);
    }
  }
  return {};
}

}  // namespace korvex::table
