// The operator slots: arithmetic on expression classes, comparisons building conditions, and
// the logical slots of condition classes. A slot keeps the Python order of its operands and,
// once its own object is recognised, raises instead of returning NotImplemented.
#include "korvex/core/expression/arithmetic.hpp"
#include "korvex/core/print/printer.hpp"
#include "korvex/python/expression/convert.hpp"

namespace korvex::py {
namespace {

// Whether `object` is an instance of a class that has the general arithmetic slots (decision
// variables have their own division and no modulo).
bool has_general_slots(PyObject* object) {
  // Non-null only for objects whose wrapped expression is of a variable class. This is the exact
  // complement of has_general_slots among expression objects.
  const Expr* e = expr_of(object);
  return e != nullptr && !is_variable(class_of(**e));
}

bool is_var_object(PyObject* object) {
  const Expr* e = expr_of(object);
  return e != nullptr && is_variable(class_of(**e));
}

// Any wrapped expression counts, whatever its class, so add, sub, mul, pow and comparisons accept
// decision variables too.
bool is_expr_object(PyObject* object) { return expr_of(object) != nullptr; }

using BinaryFn = Result<Expr> (*)(const Expr&, const Expr&);

// The owner may sit on either side. When `a` owns, op gets (self, other). When only `b` owns,
// which is the reflected call, op gets (other, self), so `2 - e` stays sub(2, e). Once an owner is
// found, conversion or op failures become raised exceptions through guard rather than
// NotImplemented.
PyObject* binary_slot(PyObject* a, PyObject* b, BinaryFn op, bool (*owns)(PyObject*)) {
  return guard([&]() -> Result<Ref> {
    if (owns(a)) {
      KX_TRY_ASSIGN(self, as_scalar_expression(a));
      KX_TRY_ASSIGN(other, to_expression(b));
      KX_TRY_ASSIGN(result, op(self, other));
      return wrap(std::move(result));
    }
    if (owns(b)) {
      KX_TRY_ASSIGN(other, to_expression(a));
      KX_TRY_ASSIGN(self, as_scalar_expression(b));
      KX_TRY_ASSIGN(result, op(other, self));
      return wrap(std::move(result));
    }
    // Only reached when neither operand qualifies, letting Python try the other type's slot or
    // raise its own TypeError.
    return Ref::borrow(Py_NotImplemented);
  });
}

template <BinaryFn Op>
PyObject* general_slot(PyObject* a, PyObject* b) {
  return binary_slot(a, b, Op, is_expr_object);
}

PyObject* nb_add(PyObject* a, PyObject* b) { return general_slot<add>(a, b); }
PyObject* nb_sub(PyObject* a, PyObject* b) { return general_slot<sub>(a, b); }
PyObject* nb_mul(PyObject* a, PyObject* b) { return general_slot<mul>(a, b); }
// Ownership here uses has_general_slots, so a decision variable never claims `%` or `/` through
// this path. It can still be the converted `other` operand when the left side is a general
// expression.
PyObject* nb_mod(PyObject* a, PyObject* b) { return binary_slot(a, b, mod, has_general_slots); }
PyObject* nb_div(PyObject* a, PyObject* b) { return binary_slot(a, b, div, has_general_slots); }

// Decision variables divide only as dividends, and only by something free of decision variables.
// For example, x / 2 goes to div, while x / y and x / (y + 1) raise ModelingError. Any division
// with the variable as divisor, such as 3 / x, raises without calling div.
PyObject* var_div(PyObject* a, PyObject* b) {
  return guard([&]() -> Result<Ref> {
    if (is_var_object(a)) {
      KX_TRY_ASSIGN(other, to_expression(b));
      KX_TRY_ASSIGN(self, as_scalar_expression(a));
      if (contains_decision_variable(other)) {
        const auto& v = self->as<DecisionVar>();
        return modeling_error("Cannot divide a " + std::string(var_kind_text(v.kind)) +
                              "Var named \"" + v.name +
                              "\" by a decision variable or an expression containing a decision "
                              "variable (right = " +
                              print(other, Form::Str) + ").");
      }
      KX_TRY_ASSIGN(result, div(self, other));
      return wrap(std::move(result));
    }
    if (is_var_object(b)) {
      KX_TRY_ASSIGN(other, to_expression(a));
      // No conversion of `b` is needed; its DecisionVar payload is read directly to name it in the
      // message.
      const auto& v = (*expr_of(b))->as<DecisionVar>();
      return modeling_error("Cannot use a " + std::string(var_kind_text(v.kind)) + "Var named \"" +
                            v.name + "\" as a divisor (dividend = " + print(other, Form::Str) +
                            ").");
    }
    return Ref::borrow(Py_NotImplemented);
  });
}

// `m` is Py_None for the two-argument form. For pow(a, b, m) the result is mod(pow(base,
// exponent), m), built as two nodes rather than a fused operation.
PyObject* nb_pow(PyObject* a, PyObject* b, PyObject* m) {
  return guard([&]() -> Result<Ref> {
    Expr base, exponent;
    if (is_expr_object(a)) {
      KX_TRY_ASSIGN(self, as_scalar_expression(a));
      KX_TRY_ASSIGN(other, to_expression(b));
      base = std::move(self);
      exponent = std::move(other);
    } else if (is_expr_object(b)) {
      KX_TRY_ASSIGN(other, to_expression(a));
      KX_TRY_ASSIGN(self, as_scalar_expression(b));
      base = std::move(other);
      exponent = std::move(self);
    } else {
      return Ref::borrow(Py_NotImplemented);
    }
    Expr modulo;
    if (m != nullptr && m != Py_None) {
      KX_TRY_ASSIGN(converted, to_expression(m));
      modulo = std::move(converted);
    }
    KX_TRY_ASSIGN(power, pow(base, exponent));
    if (!modulo) return wrap(std::move(power));
    KX_TRY_ASSIGN(result, mod(power, modulo));
    return wrap(std::move(result));
  });
}

PyObject* nb_neg(PyObject* a) {
  return guard([&]() -> Result<Ref> {
    KX_TRY_ASSIGN(self, as_scalar_expression(a));
    KX_TRY_ASSIGN(result, neg(self));
    return wrap(std::move(result));
  });
}

// Python hands a reflected comparison to the right operand's slot with the operator mirrored, so
// `1 < x` reaches here as x > 1. The left side is therefore always `self`. Every one of the six
// operators, == and != included, yields a condition object rather than a bool.
PyObject* richcompare(PyObject* self, PyObject* other, int op) {
  return guard([&]() -> Result<Ref> {
    // Codes outside Py_LT..Py_GE are not comparisons this slot knows. The switch below covers
    // exactly that range, so the initial Equal is only a placeholder.
    if (!is_expr_object(self) || op < Py_LT || op > Py_GE) return Ref::borrow(Py_NotImplemented);
    ComparisonKind kind = ComparisonKind::Equal;
    switch (op) {
      case Py_LT:
        kind = ComparisonKind::LessThan;
        break;
      case Py_LE:
        kind = ComparisonKind::LessThanEqual;
        break;
      case Py_EQ:
        kind = ComparisonKind::Equal;
        break;
      case Py_NE:
        kind = ComparisonKind::NotEqual;
        break;
      case Py_GT:
        kind = ComparisonKind::GreaterThan;
        break;
      case Py_GE:
        kind = ComparisonKind::GreaterThanEqual;
        break;
    }
    KX_TRY_ASSIGN(left, as_scalar_expression(self));
    KX_TRY_ASSIGN(right, to_expression(other));
    KX_TRY_ASSIGN(result, compare(kind, left, right));
    return wrap(std::move(result));
  });
}

// One operand must already be a condition. The other goes through to_conditional_expr, and the
// pair is passed in Python order as a two-element list to logical.
template <LogicalKind K>
PyObject* logical_slot(PyObject* a, PyObject* b) {
  return guard([&]() -> Result<Ref> {
    if (cond_of(a) != nullptr) {
      Cond self = *cond_of(a);
      KX_TRY_ASSIGN(other, to_conditional_expr(b));
      KX_TRY_ASSIGN(result, logical(K, {std::move(self), std::move(other)}));
      return wrap(std::move(result));
    }
    if (cond_of(b) != nullptr) {
      KX_TRY_ASSIGN(other, to_conditional_expr(a));
      KX_TRY_ASSIGN(result, logical(K, {std::move(other), *cond_of(b)}));
      return wrap(std::move(result));
    }
    return Ref::borrow(Py_NotImplemented);
  });
}

}  // namespace

void add_operator_slots(TypeBuilder& builder, ExprClass c) {
  builder.slot(Py_nb_add, reinterpret_cast<void*>(nb_add));
  builder.slot(Py_nb_subtract, reinterpret_cast<void*>(nb_sub));
  builder.slot(Py_nb_multiply, reinterpret_cast<void*>(nb_mul));
  builder.slot(Py_nb_power, reinterpret_cast<void*>(nb_pow));
  builder.slot(Py_nb_negative, reinterpret_cast<void*>(nb_neg));
  // Variable classes get var_div and no remainder slot at all, so `x % 2` on a variable falls to
  // Python's TypeError.
  if (is_variable(c)) {
    builder.slot(Py_nb_true_divide, reinterpret_cast<void*>(var_div));
  } else {
    builder.slot(Py_nb_true_divide, reinterpret_cast<void*>(nb_div));
    builder.slot(Py_nb_remainder, reinterpret_cast<void*>(nb_mod));
  }
  builder.slot(Py_tp_richcompare, reinterpret_cast<void*>(richcompare));
}

// A condition has no truth value: Python's chained comparisons, `and`, `if` and `in` would
// otherwise keep or drop a constraint without a word.
static int condition_bool(PyObject*) {
  PyErr_SetString(PyExc_TypeError,
                  "the truth value of a condition is undefined: write a range such as "
                  "`1 <= x <= 3` as two constraints, combine conditions with `&`, `|` and `^`, "
                  "and compare them structurally with korvex.is_same(a, b)");
  // Returning -1 with an exception set makes `bool(c)`, `and`, `or`, `not` and `if c:` all raise.
  // `&`, `|` and `^` go through logical_slot instead.
  return -1;
}

// The CondClass argument is unused; every condition class receives the same four slots.
void add_cond_operator_slots(TypeBuilder& builder, CondClass) {
  builder.slot(Py_nb_bool, reinterpret_cast<void*>(condition_bool));
  builder.slot(Py_nb_and, reinterpret_cast<void*>(logical_slot<LogicalKind::And>));
  builder.slot(Py_nb_or, reinterpret_cast<void*>(logical_slot<LogicalKind::Or>));
  builder.slot(Py_nb_xor, reinterpret_cast<void*>(logical_slot<LogicalKind::Xor>));
}

}  // namespace korvex::py
