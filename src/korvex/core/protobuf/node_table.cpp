// The node table's parts: hashing of node messages and the normalisation of term lists.
#include "korvex/core/protobuf/node_table.hpp"

#include "korvex/core/expression/arithmetic.hpp"
#include "korvex/core/expression/equality.hpp"

namespace korvex::table {
namespace {

// Folds one word into the running hash: v is scrambled alone, then xored into h and taken through
// a multiply-add, so the order of calls counts as well as the values.
uint64_t mix(uint64_t h, uint64_t v) {
  v *= 0xff51afd7ed558ccdULL;
  v ^= v >> 32;
  return (h ^ v) * 0x9e3779b97f4a7c15ULL + 0x632be59bd9b4e019ULL;
}

uint64_t mix(uint64_t h, int32_t v) { return mix(h, static_cast<uint64_t>(v)); }

uint64_t mix(uint64_t h, const std::string& s) { return mix(h, std::hash<std::string>{}(s)); }

// The length goes in before the ids, so lists that split the same ids differently, such as [a]
// then [b, c] against [a, b] then [c], hash differently.
uint64_t mix(uint64_t h, const std::vector<uint64_t>& ids) {
  h = mix(h, ids.size());
  for (uint64_t id : ids) h = mix(h, id);
  return h;
}

// Declared ahead so the optional and variant overloads below can reach a nested message.
template <pb::Message M>
uint64_t mix(uint64_t h, const M& m);

// Whether it is present, then the value: an absent optional and one at its default differ.
template <class T>
uint64_t mix(uint64_t h, const std::optional<T>& v) {
  return v ? mix(mix(h, 0xb1), *v) : mix(h, 0xb0);
}

// The alternative held, then its fields.
template <class... T>
uint64_t mix(uint64_t h, const std::variant<T...>& v) {
  return std::visit(
      [&](const auto& member) {
        // The index goes in first, so two alternatives whose fields hash alike still differ;
        // std::monostate adds only its index.
        h = mix(h, v.index());
        if constexpr (std::is_same_v<std::decay_t<decltype(member)>, std::monostate>) {
          return h;
        } else {
          return mix(h, member);
        }
      },
      v);
}

template <class M, class... E>
uint64_t mix_fields(uint64_t h, const M& m, pb::FieldList<M, E...>) {
  ((h = mix(h, m.*E::member)), ...);
  return h;
}

// Every field in the message's table, so equal messages hash equal.
template <pb::Message M>
uint64_t mix(uint64_t h, const M& m) {
  return mix_fields(h, m, typename M::Table{});
}

}  // namespace

uint64_t node_hash(const pb::ExprNode& node) { return mix(0x51ed27, node); }

bool has_own_latex(const Expr& e) { return is_opaque(*e); }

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

// A nested addition is flattened alone first, then its terms pass one by one through take_sum_term
// so its constant joins the outer one: [x, 2, (y + 3)] gives [x, 2], then y goes before the 2,
// then 3 makes it 5, giving [x, y, 5].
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

// Keeps at most one literal in out, always last: a literal adds into a trailing one, and any other
// term goes in just before it.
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
  // Zeros are dropped after gathering, since only the summed constant can be judged: [x, 2, -2]
  // becomes [x, 0], then [x]; literals summing to zero leave the list empty.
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
      // Only two neighbours merge at a time and k then skips the second, so x^a, x^b, x^c gives
      // x^(a+b), x^c.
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
        // The nested product's leading literal leaves inner by moving its last term into the front
        // slot, so order is not kept: [2, b, c] becomes [c, b]; with out at [3, a] the constant
        // gives [6, a], then [6, a, c, b].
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
