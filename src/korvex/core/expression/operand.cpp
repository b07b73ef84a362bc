/*
 * Builds and checks the operand nodes of an expression: placeholders, elements, decision
 * variables, subscripts, array lengths and ranges. Each factory validates its inputs first and
 * returns a modeling, value or type error whose message names the offending node, using the
 * printer for nodes that have no name of their own. Dimensionality is the shared rule: `ndim_of`
 * drives subscript counts, element dimensions, bound shapes and array-length axes, and `shape_of`
 * turns it into one length expression per axis.
 */
#include "korvex/core/expression/operand.hpp"

#include "korvex/core/print/number_text.hpp"
#include "korvex/core/print/printer.hpp"

namespace korvex {

std::string subscript_text(const Expr& subscript) { return print(subscript, Form::Str); }

static std::string ndim_message(const std::string& what, uint64_t ndim) {
  return "the dimensionality of the " + what + " must be zero, but is actually " +
         std::to_string(ndim);
}

// Only named variables and subscripts are checked for zero dimensions; literals, array lengths and
// operator nodes pass through unchanged. The return after the switch is reached only for a kind
// outside the listed enumerators.
Result<Expr> as_scalar(const Expr& node) {
  switch (node->kind()) {
    case ExprKind::Placeholder: {
      const auto& p = node->as<Placeholder>();
      if (p.ndim == 0) return node;
      return modeling_error(ndim_message("Placeholder { name: " + p.name + " }", p.ndim));
    }
    case ExprKind::Element: {
      const auto& e = node->as<Element>();
      if (e.ndim == 0) return node;
      return modeling_error(ndim_message("Element { name: " + e.name + " }", e.ndim));
    }
    case ExprKind::DecisionVar: {
      const auto& v = node->as<DecisionVar>();
      if (v.shape.empty()) return node;
      return modeling_error(ndim_message(
          std::string(var_kind_text(v.kind)) + "Var { name: " + v.name + " }", v.shape.size()));
    }
    case ExprKind::Subscript: {
      const auto& s = node->as<Subscript>();
      if (s.ndim == 0) return node;
      return modeling_error("the dimensionality of the subscripted variable `" +
                            subscript_text(node) + "` must be zero, but actually " +
                            std::to_string(s.ndim));
    }
    case ExprKind::NumberLit:
    case ExprKind::ArrayLength:
    case ExprKind::UnaryOp:
    case ExprKind::BinaryOp:
    case ExprKind::CommutativeOp:
    case ExprKind::ReductionOp:
      return node;
  }
  return node;
}

// Start and end are compared only when both are number literals: as integers when both are
// integers, otherwise as doubles. For example, 3 and 3 give "equal to" and 2.5 and 2 give "larger
// than". The literal check runs before the decision-variable checks, so a literal error is
// reported first.
Result<Range> make_range(Expr start, Expr end) {
  const auto* s = start->get_if<NumberLit>();
  const auto* e = end->get_if<NumberLit>();
  if (s != nullptr && e != nullptr) {
    bool larger, same;
    if (s->value.is_integer() && e->value.is_integer()) {
      larger = s->value.integer > e->value.integer;
      same = s->value.integer == e->value.integer;
    } else {
      larger = s->value.as_double() > e->value.as_double();
      same = s->value.as_double() == e->value.as_double();
    }
    if (larger || same) {
      return value_error("`Range.start` (= " + number_text(s->value) + ") is " +
                         (larger ? "larger than" : "equal to") +
                         " `Range.end` (= " + number_text(e->value) + ")");
    }
  }
  if (contains_decision_variable(start)) {
    return modeling_error("the lower bound contains a decision variable");
  }
  if (contains_decision_variable(end)) {
    return modeling_error("the upper bound contains a decision variable");
  }
  return Range{std::move(start), std::move(end)};
}

Expr make_placeholder(std::string name, uint64_t ndim, OptString latex, OptString description) {
  // Unwraps the result of `make_expr` without checking it.
  return *make_expr(Placeholder{std::move(name), ndim, std::move(latex), std::move(description)});
}

Result<Expr> make_element(std::string name, BelongTo belong_to, OptString latex,
                          OptString description) {
  uint64_t ndim = 0;
  // An element of an array has one dimension fewer than the array, so an element of a
  // two-dimensional placeholder is one-dimensional. When `belong_to` holds no `Expr`, the element
  // stays a scalar.
  if (const Expr* array = std::get_if<Expr>(&belong_to)) ndim = ndim_of(**array) - 1;
  return make_expr(Element{std::move(name), std::move(belong_to), ndim, std::move(latex),
                           std::move(description)});
}

// Supplies the noun for the bound error in `make_decision_var`. For a semi-integer variable, the
// upper-bound wording differs from the lower-bound wording.
static std::string_view bound_noun(VarKind kind, bool upper) {
  switch (kind) {
    case VarKind::Binary:
      return "a binary variable";
    case VarKind::Integer:
      return "an integer variable";
    case VarKind::Continuous:
      return "a continuous variable";
    case VarKind::SemiInteger:
      return upper ? "a semi-integer integer variable" : "a semi-integer variable";
    case VarKind::SemiContinuous:
      return "a semi-continuous variable";
  }
  return "";
}

static uint64_t bound_ndim(const Bound& b) {
  // An `Expression` bound counts as a scalar whatever its value, so it passes the shape check for
  // any variable.
  return b.kind == Bound::Kind::Expression ? 0 : ndim_of(*b.value);
}

// The bounds of every binary variable: two literal nodes shared by all of them (nodes never
// change), so a binary variable is one node and two binary variables compare bound by pointer.
static const Bound& binary_bound(bool upper) {
  // The function-local static is built on the first call and then reused, so every binary variable
  // points to the same two literal nodes.
  static const Bound* const kBounds = new Bound[2]{
      // never freed: used until exit
      Bound{Bound::Kind::Expression, int_expr(0)}, Bound{Bound::Kind::Expression, int_expr(1)}};
  return kBounds[upper ? 1 : 0];
}

Result<Expr> make_decision_var(VarKind kind, std::string name, std::vector<Expr> shape, Bound lower,
                               Bound upper, OptString latex, OptString description) {
  // The bounds passed for a binary variable are ignored and replaced by 0 and 1.
  if (kind == VarKind::Binary) {
    lower = binary_bound(false);
    upper = binary_bound(true);
  } else {
    const uint64_t ndim = shape.size();
    for (bool is_upper : {false, true}) {
      uint64_t n = bound_ndim(is_upper ? upper : lower);
      // A bound must be a scalar or have exactly as many dimensions as the shape. With a two-entry
      // shape, a one-dimensional upper bound is rejected.
      if (n != 0 && n != ndim) {
        return modeling_error(
            std::string("the number of dimensions of a ") + (is_upper ? "upper" : "lower") +
            " bound (= " + std::to_string(n) + ") must be equal to zero or the number of " +
            std::string(bound_noun(kind, is_upper)) + " (= " + std::to_string(ndim) + ")");
      }
    }
  }
  return make_expr(DecisionVar{kind, std::move(name), std::move(shape), std::move(lower),
                               std::move(upper), std::move(latex), std::move(description)});
}

Result<void> check_subscript_list(const std::vector<Expr>& subscripts) {
  // A subscript list must be non-empty, and no subscript may contain a decision variable.
  if (subscripts.empty()) return modeling_error("the number of subscripts is zero");
  for (const Expr& s : subscripts) {
    if (contains_decision_variable(s)) {
      return modeling_error("a subscript contains a decision variable");
    }
  }
  return {};
}

// Yields the bare name for named variables and the printed form for anything else; it is used in
// error messages.
static std::string variable_text(const Expr& variable) {
  switch (variable->kind()) {
    case ExprKind::Placeholder:
      return variable->as<Placeholder>().name.str();
    case ExprKind::Element:
      return variable->as<Element>().name.str();
    case ExprKind::DecisionVar:
      return variable->as<DecisionVar>().name.str();
    case ExprKind::Subscript:
      return subscript_text(variable);
    case ExprKind::NumberLit:
    case ExprKind::ArrayLength:
    case ExprKind::UnaryOp:
    case ExprKind::BinaryOp:
    case ExprKind::CommutativeOp:
    case ExprKind::ReductionOp:
      break;
  }
  return print(variable, Form::Str);
}

std::string not_subscriptable_message(const Expr& variable) {
  switch (variable->kind()) {
    case ExprKind::Placeholder:
      return "the scalar `Placeholder { name: " + variable->as<Placeholder>().name +
             " }` is not subscriptable";
    case ExprKind::Element:
      return "the scalar `Element { name: " + variable->as<Element>().name +
             " }` is not subscriptable";
    case ExprKind::DecisionVar: {
      const auto& v = variable->as<DecisionVar>();
      return "the scalar `" + std::string(var_kind_text(v.kind)) + "Var { name: " + v.name +
             " }` is not subscriptable";
    }
    case ExprKind::Subscript:
    case ExprKind::NumberLit:
    case ExprKind::ArrayLength:
    case ExprKind::UnaryOp:
    case ExprKind::BinaryOp:
    case ExprKind::CommutativeOp:
    case ExprKind::ReductionOp:
      break;
  }
  // Subscripts and non-variable nodes fall through to their printed form.
  return "the scalar `" + print(variable, Form::Str) + "` is not subscriptable";
}

Result<Expr> make_subscript(const Expr& variable, std::vector<Expr> subscripts) {
  // `n` is the variable's remaining dimensionality, and the result keeps `n - k`. For example, a
  // three-dimensional `x` with two subscripts yields a one-dimensional node.
  const uint64_t n = ndim_of(*variable);
  const uint64_t k = subscripts.size();
  if (k > n) {
    return modeling_error("the number of subscripts (= " + std::to_string(k) +
                          ") is greater than the dimensionality of the variable `" +
                          variable_text(variable) + "` (= " + std::to_string(n) + ")");
  }
  // Subscripting a subscript is flattened, so `x[i][j]` becomes one node over `x` with `[i, j]`.
  // The merged list is checked again before the node is built.
  if (const auto* inner = variable->get_if<Subscript>()) {
    std::vector<Expr> combined = inner->subscripts;
    combined.insert(combined.end(), std::make_move_iterator(subscripts.begin()),
                    std::make_move_iterator(subscripts.end()));
    KX_TRY(check_subscript_list(combined));
    return make_expr(Subscript{inner->variable, std::move(combined), n - k, std::nullopt});
  }
  return make_expr(Subscript{variable, std::move(subscripts), n - k, std::nullopt});
}

Result<void> check_array_length_target(const Expr& array) {
  // Only placeholders, elements and subscripts over non-decision variables have a length, and only
  // when they are not scalars. Every other kind, decision variables included, gets a type error.
  switch (array->kind()) {
    case ExprKind::Placeholder:
      if (array->as<Placeholder>().ndim == 0) {
        return modeling_error("the placeholder " + array->as<Placeholder>().name + " is a scalar");
      }
      return {};
    case ExprKind::Element:
      if (array->as<Element>().ndim == 0) {
        return modeling_error("the element " + array->as<Element>().name + " is a scalar");
      }
      return {};
    case ExprKind::Subscript: {
      const auto& s = array->as<Subscript>();
      if (s.variable->kind() == ExprKind::DecisionVar) {
        return modeling_error("the subscripted variable " + subscript_text(array) +
                              " is a decision variable");
      }
      if (s.ndim == 0) {
        return modeling_error("the subscripted variable " + subscript_text(array) + " is a scalar");
      }
      return {};
    }
    case ExprKind::NumberLit:
    case ExprKind::DecisionVar:
    case ExprKind::ArrayLength:
    case ExprKind::UnaryOp:
    case ExprKind::BinaryOp:
    case ExprKind::CommutativeOp:
    case ExprKind::ReductionOp:
      break;
  }
  return type_error("unsupported type");
}

Result<Expr> make_array_length(const Expr& array, uint64_t axis, OptString latex,
                               OptString description) {
  KX_TRY(check_array_length_target(array));
  // Axes count from zero, so a two-dimensional array accepts axes 0 and 1 only.
  if (axis >= ndim_of(*array)) {
    return modeling_error("axis " + std::to_string(axis) +
                          " is out of bounds for the axis of the array " + variable_text(array));
  }
  return make_expr(ArrayLength{array, axis, std::move(latex), std::move(description)});
}

Result<std::vector<Expr>> shape_of(const Expr& node) {
  std::vector<Expr> shape;
  // A decision variable already carries its shape expressions, so they are copied instead of
  // building length nodes.
  if (const auto* v = node->get_if<DecisionVar>()) return std::vector<Expr>(v->shape);
  if (const auto* s = node->get_if<Subscript>()) {
    if (const auto* v = s->variable->get_if<DecisionVar>()) {
      // Dropping the leading entries consumed by the subscripts leaves the shape of the rest. With
      // shape `[N, M, K]`, `x[i]` yields `[M, K]`.
      shape.assign(v->shape.begin() + static_cast<ptrdiff_t>(s->subscripts.size()), v->shape.end());
      return shape;
    }
  }
  // A scalar of any kind gives an empty shape because the loop never runs. A multi-dimensional
  // node of an unsupported kind fails in `make_array_length` on its first axis.
  const uint64_t n = ndim_of(*node);
  shape.reserve(n);
  for (uint64_t axis = 0; axis < n; ++axis) {
    KX_TRY_ASSIGN(length, make_array_length(node, axis, std::nullopt, std::nullopt));
    shape.push_back(std::move(length));
  }
  return shape;
}

}  // namespace korvex
