/*
 * Builds arithmetic expressions from `Expr` nodes, folding literal operands with overflow-aware
 * `Number` arithmetic and taking the identities of adding zero and multiplying by zero or one.
 * Sums and products that are not opaque are kept flat: a literal or term joins an existing sum or
 * product through `add_constant`, `merge_sums`, `multiply_constant`, `merge_products` or
 * `append_term` rather than nesting a new node. Subtraction, negation and division are rewritten
 * as multiplication by the shared -1 node or a power of -1, so they reach the same normalisation.
 * Power, modulo, unary, min/max and reduction check where decision variables and zero divisors
 * appear before making their node, returning a modeling or ZeroDivision error instead.
 */
#include "korvex/core/expression/arithmetic.hpp"

#include <cmath>

#include "korvex/core/expression/equality.hpp"

namespace korvex {

// ---- literal arithmetic -------------------------------------------------------------------------

Number add_numbers(const Number& a, const Number& b) {
  // Two integers give the exact result when it fits `int64_t`; otherwise the sum is taken in 128
  // bits, where two 64-bit values cannot overflow, and rounded to double. For example INT64_MAX +
  // 1 gives the Float 9223372036854775808.0. Any Float operand makes the whole addition double.
  if (a.is_integer() && b.is_integer()) {
    int64_t out;
    if (!__builtin_add_overflow(a.integer, b.integer, &out)) return Number::of_int(out);
    return Number::of_float(static_cast<double>(static_cast<__int128>(a.integer) + b.integer));
  }
  return Number::of_float(a.as_double() + b.as_double());
}

Number sub_numbers(const Number& a, const Number& b) {
  if (a.is_integer() && b.is_integer()) {
    int64_t out;
    if (!__builtin_sub_overflow(a.integer, b.integer, &out)) return Number::of_int(out);
    return Number::of_float(static_cast<double>(static_cast<__int128>(a.integer) - b.integer));
  }
  return Number::of_float(a.as_double() - b.as_double());
}

Number mul_numbers(const Number& a, const Number& b) {
  if (a.is_integer() && b.is_integer()) {
    int64_t out;
    // A product of two 64-bit values is at most 2^126 in magnitude, so the 128-bit fallback is
    // exact before it is rounded.
    if (!__builtin_mul_overflow(a.integer, b.integer, &out)) return Number::of_int(out);
    return Number::of_float(static_cast<double>(static_cast<__int128>(a.integer) * b.integer));
  }
  return Number::of_float(a.as_double() * b.as_double());
}

Number neg_number(const Number& a) {
  if (a.is_integer()) {
    // -INT64_MIN has no `int64_t` value, so it becomes the Float 2^63.
    if (a.integer == INT64_MIN) return Number::of_float(-static_cast<double>(INT64_MIN));
    return Number::of_int(-a.integer);
  }
  return Number::of_float(-a.real);
}

// A Float -0.0 compares equal to 0.0 and counts as zero; NaN is neither zero nor one.
bool is_zero(const Number& n) { return n.is_integer() ? n.integer == 0 : n.real == 0.0; }
bool is_one(const Number& n) { return n.is_integer() ? n.integer == 1 : n.real == 1.0; }

namespace {

const Number* literal(const Expr& e) {
  const auto* lit = e->get_if<NumberLit>();
  return lit != nullptr ? &lit->value : nullptr;
}

bool is_zero_literal(const Expr& e) {
  const Number* n = literal(e);
  return n != nullptr && is_zero(*n);
}

bool opaque(const Expr& e) { return is_opaque(*e); }

// An opaque node is never read as a sum or product, so nothing is merged into it; it is treated as
// a single term.
const CommutativeOp* as_kind(const Expr& e, CommutativeKind kind) {
  if (opaque(e)) return nullptr;
  const auto* c = e->get_if<CommutativeOp>();
  return c != nullptr && c->kind == kind ? c : nullptr;
}

// The -1 of every negation and subtraction: one node, shared (nodes never change).
const Expr& minus_one() {
  static const Expr* const kMinusOne = new Expr(int_expr(-1));  // never freed: used until exit
  return *kMinusOne;
}

Result<Expr> make_commutative(CommutativeKind kind, std::vector<Expr> terms) {
  return make_commutative_expr(kind, std::move(terms));
}

// Drops zero literals; a single remaining term stands for itself.
Result<Expr> finish_sum(std::vector<Expr> terms) {
  // Used where literals may sit anywhere in the list: [x, 0] leaves only x, which is returned by
  // itself.
  std::erase_if(terms, is_zero_literal);
  if (terms.size() == 1) return terms.front();
  return make_commutative(CommutativeKind::Add, std::move(terms));
}

// Sums and products below keep the stored layout of their terms (node.cpp): a sum's constant and
// a product's coefficient are held apart from a shared body, so a step that changes them or
// appends to the body costs what it adds. A sum with a literal inside its body (only read from
// bytes) takes the general path, which folds every literal.

// The sum `node` (`sum`) plus a literal.
Result<Expr> add_constant(const Expr& node, const CommutativeOp& sum, const Number& constant) {
  const Terms& t = sum.terms;
  // General path: all stored terms are copied and the constant is folded into the final term if
  // that is a literal, or appended otherwise.
  if (t.body_summary().has_literal) {
    std::vector<Expr> terms = sum.terms;
    if (const Number* last = terms.empty() ? nullptr : literal(terms.back())) {
      terms.back() = number_expr(add_numbers(*last, constant));
    } else {
      terms.push_back(number_expr(constant));
    }
    return finish_sum(std::move(terms));
  }
  // Fast path: the held-apart tail absorbs the constant, and a zero total drops it. With x + 3
  // plus -3 the body has one term and no tail remains, so x itself is returned; otherwise
  // `extend_terms` gets no new terms and the new tail, null when the constant cancelled.
  Number total = t.tail() ? add_numbers(*literal(t.tail()), constant) : constant;
  Expr tail = is_zero(total) ? Expr() : number_expr(total);
  if (t.body_size() + (tail ? 1 : 0) == 1) return tail ? tail : t.body(0);
  return extend_terms(node, {}, nullptr, std::move(tail));
}

// Appends a non-literal term to the sum node `sum`, before its literal if it ends with one.
Result<Expr> append_to_sum(const Expr& sum, const Expr& term) { return append_term(sum, term); }

Result<Expr> merge_sums(const Expr& node, const CommutativeOp& l, const CommutativeOp& r) {
  // General path: every literal from both sides is summed into one constant placed last, and the
  // other terms keep their order, left side first.
  if (l.terms.body_summary().has_literal || r.terms.body_summary().has_literal) {
    std::optional<Number> constant;
    std::vector<Expr> terms;
    terms.reserve(l.terms.size() + r.terms.size());
    for (const auto* side : {&l, &r}) {
      for (const Expr& t : side->terms) {
        if (const Number* n = literal(t)) {
          constant = constant ? add_numbers(*constant, *n) : *n;
        } else {
          terms.push_back(t);
        }
      }
    }
    if (constant) terms.push_back(number_expr(*constant));
    return finish_sum(std::move(terms));
  }
  // Only the held-apart constants are literals: the right body goes onto the left one.
  Expr tail;
  // Both tails are added and a zero total is dropped; a single tail is taken as it is, dropped if
  // it is zero.
  if (l.terms.tail() && r.terms.tail()) {
    Number total = add_numbers(*literal(l.terms.tail()), *literal(r.terms.tail()));
    if (!is_zero(total)) tail = number_expr(total);
  } else {
    tail = l.terms.tail() ? l.terms.tail() : r.terms.tail();
    if (tail && is_zero(*literal(tail))) tail = nullptr;
  }
  const Terms& rt = r.terms;
  size_t count = l.terms.body_size() + rt.body_size() + (tail ? 1 : 0);
  // A lone remaining term stands for itself rather than becoming a one-term sum.
  if (count == 1) {
    if (tail) return tail;
    return l.terms.body_size() == 1 ? l.terms.body(0) : rt.body(0);
  }
  std::vector<Expr> more;
  more.reserve(rt.body_size());
  for (size_t i = 0; i < rt.body_size(); ++i) more.push_back(rt.body(i));
  return extend_terms(node, more, nullptr, std::move(tail));
}

// The product `node` (`product`) times a literal: the coefficient changes, the body is shared.
Result<Expr> multiply_constant(const Expr& node, const CommutativeOp& product,
                               const Number& constant) {
  // The new coefficient is the old one times the constant, or the constant alone; for 2·x times 3
  // this gives 6 on the same body x.
  const Expr& head = product.terms.head();
  Expr coefficient = number_expr(head ? mul_numbers(*literal(head), constant) : constant);
  return extend_terms(node, {}, std::move(coefficient), nullptr);
}

Result<Expr> merge_products(const Expr& node, const CommutativeOp& l, const CommutativeOp& r) {
  const Terms& rt = r.terms;
  Expr head = l.terms.head();
  std::vector<Expr> more;
  more.reserve(rt.size());
  if (rt.head()) {
    // The literal leaves R by moving R's last term into its place.
    Number constant = *literal(rt.head());
    // For L = 2·x and R = 3·y·z this yields more = [z, y] and head 6, so L is extended to 6·x·z·y.
    size_t n = rt.body_size();
    if (n > 0) more.push_back(rt.body(n - 1));
    for (size_t i = 0; i + 1 < n; ++i) more.push_back(rt.body(i));
    head = number_expr(head ? mul_numbers(*literal(head), constant) : constant);
  } else {
    // With no coefficient, R's terms are appended in their order.
    for (const Expr& t : rt) more.push_back(t);
  }
  return extend_terms(node, more, std::move(head), nullptr);
}

}  // namespace

// All literals are summed into one total appended last unless it is zero, and non-literals keep
// their order: [x, 2, 3] gives x + 5. A single remaining term still stays wrapped in a sum.
Result<Expr> new_sum(std::vector<Expr> terms) {
  Number total = Number::of_int(0);
  bool any = false;
  std::vector<Expr> out;
  out.reserve(terms.size() + 1);
  for (Expr& t : terms) {
    if (const Number* n = literal(t)) {
      total = add_numbers(total, *n);
      any = true;
    } else {
      out.push_back(std::move(t));
    }
  }
  if (any && !is_zero(total)) out.push_back(number_expr(total));
  return make_commutative(CommutativeKind::Add, std::move(out));
}

// Literals multiply into one total inserted first unless it is one; a zero total is kept, so [x,
// 0] gives 0·x rather than 0.
Result<Expr> new_product(std::vector<Expr> terms) {
  Number total = Number::of_int(1);
  bool any = false;
  std::vector<Expr> out;
  out.reserve(terms.size() + 1);
  for (Expr& t : terms) {
    if (const Number* n = literal(t)) {
      total = mul_numbers(total, *n);
      any = true;
    } else {
      out.push_back(std::move(t));
    }
  }
  if (any && !is_one(total)) out.insert(out.begin(), number_expr(total));
  return make_commutative(CommutativeKind::Mul, std::move(out));
}

// The cases are tried in order, so by the sum cases at most one side is a literal and it is
// non-zero.
Result<Expr> add(const Expr& l, const Expr& r) {
  const Number* ln = literal(l);
  const Number* rn = literal(r);
  if (ln != nullptr && rn != nullptr) return number_expr(add_numbers(*ln, *rn));
  if (ln != nullptr && is_zero(*ln)) return r;
  if (rn != nullptr && is_zero(*rn)) return l;
  const CommutativeOp* ls = as_kind(l, CommutativeKind::Add);
  const CommutativeOp* rs = as_kind(r, CommutativeKind::Add);
  // What is left holds at most one literal, non-zero: the sum of the two, the literal last.
  if (ln != nullptr) {
    if (rs != nullptr) return add_constant(r, *rs, *ln);
    // The literal goes second to keep it last: 3 + x gives x + 3.
    return make_commutative(CommutativeKind::Add, {r, l});
  }
  if (ls != nullptr) {
    if (rn != nullptr) return add_constant(l, *ls, *rn);
    if (rs != nullptr) return merge_sums(l, *ls, *rs);
    return append_to_sum(l, r);
  }
  // A non-sum on the left goes onto the right sum: x + (y + 1) gives y + x + 1, so operand order
  // is not kept.
  if (rs != nullptr) return append_to_sum(r, l);
  return make_commutative(CommutativeKind::Add, {l, r});
}

Result<Expr> mul(const Expr& l, const Expr& r) {
  const Number* ln = literal(l);
  const Number* rn = literal(r);
  if (ln != nullptr && rn != nullptr) return number_expr(mul_numbers(*ln, *rn));
  // A zero literal on either side gives the Integer 0 whatever the other side is, even 0.0 times
  // x.
  if ((ln != nullptr && is_zero(*ln)) || (rn != nullptr && is_zero(*rn))) return int_expr(0);
  if (rn != nullptr && is_one(*rn)) return l;
  if (ln != nullptr && is_one(*ln)) return r;
  const CommutativeOp* lp = as_kind(l, CommutativeKind::Mul);
  const CommutativeOp* rp = as_kind(r, CommutativeKind::Mul);
  // A literal that is neither 0 nor 1 times a non-literal: the product of the two as they are.
  if (ln != nullptr) {
    if (rp != nullptr) return multiply_constant(r, *rp, *ln);
    return make_commutative(CommutativeKind::Mul, {l, r});
  }
  // Powers with structurally equal bases combine by adding exponents: x^a · x^b gives x^(a+b).
  // This is tried before the product cases.
  if (!opaque(l) && !opaque(r)) {
    const auto* lpow = l->get_if<BinaryOp>();
    const auto* rpow = r->get_if<BinaryOp>();
    if (lpow != nullptr && rpow != nullptr && lpow->kind == BinaryKind::Pow &&
        rpow->kind == BinaryKind::Pow && equal(lpow->left, rpow->left)) {
      KX_TRY_ASSIGN(exponent, add(lpow->right, rpow->right));
      return make_expr(BinaryOp{BinaryKind::Pow, lpow->left, std::move(exponent), std::nullopt});
    }
  }
  if (lp != nullptr) {
    if (rn != nullptr) return multiply_constant(l, *lp, *rn);
    if (rp != nullptr) return merge_products(l, *lp, *rp);
    return append_term(l, r);
  }
  // A literal on the right moves to the front: x·3 gives 3·x.
  if (rn != nullptr) return make_commutative(CommutativeKind::Mul, {r, l});
  if (rp != nullptr) return append_term(r, l);
  return make_commutative(CommutativeKind::Mul, {l, r});
}

// 0 - 0 gives 0 and 0 - r gives -1·r. Otherwise l + (-1·r); for x - 3 the product folds to -3 and
// the result is the sum x + -3.
Result<Expr> sub(const Expr& l, const Expr& r) {
  if (is_zero_literal(l)) {
    if (is_zero_literal(r)) return int_expr(0);
    return mul(minus_one(), r);
  }
  if (is_zero_literal(r)) return l;
  const Number* ln = literal(l);
  const Number* rn = literal(r);
  if (ln != nullptr && rn != nullptr) return number_expr(sub_numbers(*ln, *rn));
  KX_TRY_ASSIGN(negated, mul(minus_one(), r));
  return add(l, negated);
}

Result<Expr> neg(const Expr& a) {
  // A literal is negated directly, with INT64_MIN turning into a Float; anything else becomes -1
  // times it.
  if (const Number* n = literal(a)) return number_expr(neg_number(*n));
  return mul(minus_one(), a);
}

Result<Expr> pow(const Expr& base, const Expr& exponent) {
  // The checks run in this order: no decision variable in the exponent, then a base holding one
  // needs a literal exponent above zero, so a non-literal exponent is rejected. Then zero may not
  // take a negative exponent, where a Float -0.0 counts as negative through `signbit`. Two
  // literals are not folded; a Pow node is always made.
  if (contains_decision_variable(exponent)) {
    return modeling_error("the exponent contains a decision variable");
  }
  const Number* e = literal(exponent);
  if (contains_decision_variable(base)) {
    bool positive = e != nullptr && (e->is_integer() ? e->integer > 0 : e->real > 0.0);
    if (!positive)
      return modeling_error("a decision variable can be raised to only a positive power");
  }
  if (is_zero_literal(base) && e != nullptr &&
      (e->is_integer() ? e->integer < 0 : std::signbit(e->real))) {
    return make_error(ErrorKind::ZeroDivision, "zero cannot be raised to a negative power");
  }
  return make_expr(BinaryOp{BinaryKind::Pow, base, exponent, std::nullopt});
}

Result<Expr> div(const Expr& l, const Expr& r) {
  // Dividing goes through pow(r, -1), so a divisor holding a decision variable is a modeling error
  // from pow.
  if (is_zero_literal(r)) return make_error(ErrorKind::ZeroDivision, "division by zero");
  KX_TRY_ASSIGN(inverse, pow(r, minus_one()));
  return mul(l, inverse);
}

Result<Expr> mod(const Expr& l, const Expr& r) {
  // Neither side of a modulo may hold a decision variable; a zero literal divisor is checked after
  // that.
  if (contains_decision_variable(l) || contains_decision_variable(r)) {
    return modeling_error("the modulo op contains a decision variable");
  }
  if (is_zero_literal(r)) return make_error(ErrorKind::ZeroDivision, "modulo by zero");
  return make_expr(BinaryOp{BinaryKind::Mod, l, r, std::nullopt});
}

Result<Expr> unary(UnaryKind kind, const Expr& operand) {
  if (contains_decision_variable(operand)) {
    return modeling_error("the operand of the unary op contains a decision variable");
  }
  return make_expr(UnaryOp{kind, operand, std::nullopt});
}

Result<Expr> min_max(CommutativeKind kind, std::vector<Expr> terms) {
  // The position in the error message counts from 0.
  for (size_t i = 0; i < terms.size(); ++i) {
    if (contains_decision_variable(terms[i])) {
      return modeling_error("the " + std::to_string(i) + "-th term contains a decision variable");
    }
  }
  return make_commutative(kind, std::move(terms));
}

Result<Cond> compare(ComparisonKind kind, const Expr& l, const Expr& r) {
  return make_cond(ComparisonOp{kind, l, r, std::nullopt});
}

Result<Cond> logical(LogicalKind kind, std::vector<Cond> terms) {
  return make_cond(LogicalOp{kind, std::move(terms), std::nullopt});
}

Result<Expr> reduction(ReductionKind kind, const Expr& index, const Cond& condition,
                       const Expr& operand) {
  // A null condition is allowed and skips the check; only the condition is checked, so the operand
  // may hold decision variables.
  if (condition && cond_contains_decision_variable(condition)) {
    return modeling_error("the condition expression contains a decision variable");
  }
  return make_expr(ReductionOp{kind, index, condition, operand, std::nullopt});
}

}  // namespace korvex
