// The type tables of the expression and condition classes, the members they share, and the
// classes of the operator nodes (their getters; construction lives with the operators).
#include <type_traits>
#include <utility>

#include "korvex/core/print/latex.hpp"
#include "korvex/core/print/printer.hpp"
#include "korvex/python/expression/convert.hpp"

namespace korvex::py {

// Each class's type is built on first request and cached in a static slot indexed by the enum
// value; a null build result leaves the slot empty, so a later call builds again. Operand classes
// come from build_operand_type, the rest from build_operator_type.
PyTypeObject* expr_type(ExprClass c) {
  static PyTypeObject* types[kExprClassCount] = {};
  PyTypeObject*& type = types[static_cast<size_t>(c)];
  if (type == nullptr) {
    type = is_operand(c) ? build_operand_type(c) : build_operator_type(c);
  }
  return type;
}

PyTypeObject* cond_type(CondClass c) {
  static PyTypeObject* types[kCondClassCount] = {};
  PyTypeObject*& type = types[static_cast<size_t>(c)];
  // The same lazy cache as expr_type, retried after a null build, for the condition classes.
  if (type == nullptr) type = build_cond_type(c);
  return type;
}

namespace {

// The str and repr slots of the expression and condition classes.
template <class V, Form F>
std::string printed(const V& value) {
  // Form is a template argument so that each pairing of value type and form is a distinct function
  // that text_slot can take as a constant.
  return print(value, F);
}

// The value an object of a class of enum E holds: an Expr for ExprClass, a Cond for CondClass.
template <class E>
using ValueOf = std::conditional_t<std::is_same_v<E, ExprClass>, Expr, Cond>;

// set_latex replaces this object's own root with a changed copy: nothing else can see it.
template <class V>
Result<Ref> set_latex_body(PyObject* self, const BoundArgs& args) {
  // The value is replaced only after the argument converts, so a TypeError, named 'latex' by read,
  // leaves the object as it was; the call returns None.
  KX_TRY_ASSIGN(latex, args.read("latex", to_optional_string));
  V& value = value_of<V>(self);
  value = with_latex(value, std::move(latex));
  return Ref::borrow(Py_None);
}

template <class V>
Result<Ref> repr_latex_body(PyObject* self, const BoundArgs&) {
  // The text comes from latex_repr on the held value and is returned as a new Python str.
  return new_string(latex_repr(value_of<V>(self)));
}

constexpr const char* kSetLatexDoc =
    "Sets the LaTeX text shown for this object by _repr_latex_ and where it stands as an operand "
    "of another expression or condition. With latex=None (the default) the custom text is removed "
    "and the default LaTeX representation, built from the object, is used again. Only this object "
    "changes: copies taken before and the expressions that already hold it keep their text.\n\n"
    "Parameters\n----------\n"
    "latex : str, optional\n    The LaTeX text; None removes the custom text.\n\n"
    "Raises\n------\n"
    "TypeError\n    If `latex` is neither a str nor None.";

constexpr const char* kExprReprLatexDoc =
    "The LaTeX text a notebook shows for this expression: \"$$\\displaystyle ...$$\" around "
    "its custom LaTeX text or its LaTeX form (a number literal gives its form alone).";

constexpr const char* kCondReprLatexDoc =
    "The LaTeX text a notebook shows for this condition: \"$$\\displaystyle ...$$\" around "
    "its custom LaTeX text or its LaTeX form.";

// Every set_latex and _repr_latex_ shares one body; only the owner class in messages differs.
template <auto C>
struct LatexMethods {
  using V = ValueOf<decltype(C)>;
  // Static inline members give each class its own Callable, whose function name, the class name
  // followed by ".set_latex()", is what binding errors show.
  static inline const Callable set_latex{
      Signature("set_latex($self, latex=None)", std::string(class_name(C)) + ".set_latex()",
                kSetLatexDoc),
      set_latex_body<V>};
  // Expression and condition classes differ here only in the docstring picked.
  static inline const Callable repr_latex{
      Signature("_repr_latex_($self)", std::string(class_name(C)) + "._repr_latex_()",
                std::is_same_v<V, Expr> ? kExprReprLatexDoc : kCondReprLatexDoc),
      repr_latex_body<V>};
};

template <class E, size_t... I>
void add_latex_methods(TypeBuilder& builder, E c, bool settable, std::index_sequence<I...>) {
  // method_def needs the class as a template argument while c is known only at run time, so a
  // definition is built for every enumerator of E and the one at index c is taken; c must be below
  // E::Count.
  PyMethodDef set[] = {method_def<LatexMethods<static_cast<E>(I)>::set_latex>()...};
  PyMethodDef repr[] = {method_def<LatexMethods<static_cast<E>(I)>::repr_latex>()...};
  if (settable) builder.method(set[static_cast<size_t>(c)]);
  builder.method(repr[static_cast<size_t>(c)]);
}

// Adds set_latex (unless the class's objects keep no LaTeX text) and _repr_latex_.
template <class E>
void add_latex_methods(TypeBuilder& builder, E c, bool settable) {
  // E::Count, the enum's last enumerator, sizes the index sequence, so there is one entry for each
  // class before it.
  add_latex_methods(builder, c, settable,
                    std::make_index_sequence<static_cast<size_t>(E::Count)>());
}

// The str and repr slots.
template <class E>
void add_text_slots(TypeBuilder& builder) {
  using V = ValueOf<E>;
  builder.slot(Py_tp_repr, reinterpret_cast<void*>(text_slot<V, printed<V, Form::Repr>>));
  builder.slot(Py_tp_str, reinterpret_cast<void*>(text_slot<V, printed<V, Form::Str>>));
}

const Expr& self_expr(PyObject* self) { return value_of<Expr>(self); }

// Operand classes and Count fall through to the generic text; they are listed instead of covered
// by a default label, so the switch names every enumerator.
const char* operator_doc(ExprClass c) {
  switch (c) {
    case ExprClass::AbsOp:
      return "The absolute value of an expression, as the function abs builds it.";
    case ExprClass::CeilOp:
      return "The smallest integer not below an expression, as the function ceil builds it.";
    case ExprClass::FloorOp:
      return "The largest integer not above an expression, as the function floor builds it.";
    case ExprClass::Log2Op:
      return "The base-2 logarithm of an expression, as the function log2 builds it.";
    case ExprClass::Log10Op:
      return "The base-10 logarithm of an expression, as the function log10 builds it.";
    case ExprClass::LnOp:
      return "The natural logarithm of an expression, as the function ln builds it.";
    case ExprClass::AddOp:
      return "A sum of expressions, built by + and -: nested sums are flattened and the "
             "number terms folded into one constant, stored last.";
    case ExprClass::MulOp:
      return "A product of expressions, built by *, / and unary -: nested products are "
             "flattened and the number factors folded into one constant, stored first.";
    case ExprClass::ModOp:
      return "The remainder of a division, built by %.";
    case ExprClass::MinOp:
      return "The smallest of several expressions, as the function min builds it.";
    case ExprClass::MaxOp:
      return "The largest of several expressions, as the function max builds it.";
    case ExprClass::PowOp:
      return "A power, built by **.";
    case ExprClass::SumOp:
      return "A sum of one expression over the values of an index element, optionally only "
             "those a condition selects, as the function sum builds it.";
    case ExprClass::ProdOp:
      return "A product of one expression over the values of an index element, optionally only "
             "those a condition selects, as the function prod builds it.";
    case ExprClass::NumberLit:
    case ExprClass::Placeholder:
    case ExprClass::Element:
    case ExprClass::BinaryVar:
    case ExprClass::IntegerVar:
    case ExprClass::ContinuousVar:
    case ExprClass::SemiIntegerVar:
    case ExprClass::SemiContinuousVar:
    case ExprClass::Subscript:
    case ExprClass::ArrayLength:
    case ExprClass::Count:
      break;
  }
  return "An operator node of an expression.";
}

// The comparisons and logical combinations share one paragraph on their use and truth value.
#define KX_CONDITION_DOC(what)                                                               \
  what " Conditions select the values of a reduction's index (sum((j, j != i), ...)) and "   \
       "of a forall list, and an equality or a non-strict inequality makes a Constraint. A " \
       "condition has no truth value: write a range as two constraints, and compare values " \
       "with korvex.is_same. The class has no constructor."

// Each entry joins its first sentence to the shared paragraph by string-literal concatenation, so
// the argument of KX_CONDITION_DOC must be a literal.
const char* condition_doc(CondClass c) {
  switch (c) {
    case CondClass::AndOp:
      return KX_CONDITION_DOC("Conditions that must all hold, built by &.");
    case CondClass::OrOp:
      return KX_CONDITION_DOC("Conditions of which at least one must hold, built by |.");
    case CondClass::XorOp:
      return KX_CONDITION_DOC("Conditions combined by exclusive or, built by ^.");
    case CondClass::EqualOp:
      return KX_CONDITION_DOC("The comparison left == right.");
    case CondClass::NotEqualOp:
      return KX_CONDITION_DOC("The comparison left != right.");
    case CondClass::LessThanOp:
      return KX_CONDITION_DOC("The comparison left < right.");
    case CondClass::LessThanEqualOp:
      return KX_CONDITION_DOC("The comparison left <= right.");
    case CondClass::GreaterThanOp:
      return KX_CONDITION_DOC("The comparison left > right.");
    case CondClass::GreaterThanEqualOp:
      return KX_CONDITION_DOC("The comparison left >= right.");
    case CondClass::Count:
      break;
  }
  return "A condition.";
}

// These getters assume self holds the node kind named in as<>; build_operator_type installs each
// only on classes of the matching group, and each call passes the stored child to wrap.
Result<Ref> get_operand(PyObject* self) { return wrap(self_expr(self)->as<UnaryOp>().operand); }
Result<Ref> get_left(PyObject* self) { return wrap(self_expr(self)->as<BinaryOp>().left); }
Result<Ref> get_right(PyObject* self) { return wrap(self_expr(self)->as<BinaryOp>().right); }
Result<Ref> get_terms(PyObject* self) {
  // The terms are copied into a new vector, which is handed to wrap_list.
  return wrap_list(std::vector<Expr>(self_expr(self)->as<CommutativeOp>().terms));
}
Result<Ref> get_index(PyObject* self) { return wrap(self_expr(self)->as<ReductionOp>().index); }
Result<Ref> get_condition(PyObject* self) {
  const Cond& condition = self_expr(self)->as<ReductionOp>().condition;
  // A reduction without a condition stores a null Cond, shown in Python as None.
  if (!condition) return Ref::borrow(Py_None);
  return wrap(condition);
}
Result<Ref> get_reduction_operand(PyObject* self) {
  return wrap(self_expr(self)->as<ReductionOp>().operand);
}

// The condition getters read the value as a Cond: left and right of a comparison, terms of a
// logical combination.
Result<Ref> get_cond_left(PyObject* self) {
  return wrap(value_of<Cond>(self)->as<ComparisonOp>().left);
}
Result<Ref> get_cond_right(PyObject* self) {
  return wrap(value_of<Cond>(self)->as<ComparisonOp>().right);
}
Result<Ref> get_cond_terms(PyObject* self) {
  return wrap_list(value_of<Cond>(self)->as<LogicalOp>().terms);
}

template <auto C>
PyTypeObject* type_getter() {
  // The enum type of C picks the cache at compile time, so one template serves both families.
  if constexpr (std::is_same_v<decltype(C), ExprClass>) {
    return expr_type(C);
  } else {
    return cond_type(C);
  }
}

// The fold expression registers, in enum order, each class name with a getter that builds the type
// only when first asked for; the function returns true so its call can initialise a constant.
template <class E, size_t... I>
bool register_classes(std::index_sequence<I...>) {
  (register_class(class_name(static_cast<E>(I)), type_getter<static_cast<E>(I)>), ...);
  return true;
}

// Registration runs during static initialisation of this translation unit; both calls return true,
// so && never skips the condition classes.
const bool kRegistered = register_classes<ExprClass>(std::make_index_sequence<kExprClassCount>()) &&
                         register_classes<CondClass>(std::make_index_sequence<kCondClassCount>());

}  // namespace

// Every expression class built here shares the Expr wrapper, str and repr from the printer,
// _repr_latex_, set_latex for all but NumberLit, and the operator slots; the caller supplies the
// constructor signature, or null as build_operator_type does.
TypeBuilder expression_type_builder(ExprClass c, const char* doc, const Signature* ctor) {
  TypeBuilder builder = wrapper_type<Expr>(class_name(c), doc, ctor);
  add_text_slots<ExprClass>(builder);
  // A number literal keeps no LaTeX text of its own.
  add_latex_methods(builder, c, c != ExprClass::NumberLit);
  add_operator_slots(builder, c);
  return builder;
}

PyTypeObject* build_operator_type(ExprClass c) {
  // Properties are added by the group of c; all are read-only, having a null setter.
  TypeBuilder builder = expression_type_builder(c, operator_doc(c), nullptr);
  switch (group_of(c)) {
    case ExprGroup::Unary:
      builder.property("operand", property_getter<get_operand>, nullptr,
                       "The expression the function applies to.");
      break;
    case ExprGroup::Binary:
      // PowOp names its two children base and exponent; the other binary classes expose them as
      // left and right, documented as dividend and divisor.
      if (c == ExprClass::PowOp) {
        builder.property("base", property_getter<get_left>, nullptr, "The base, an expression.");
        builder.property("exponent", property_getter<get_right>, nullptr,
                         "The exponent, an expression.");
      } else {
        builder.property("left", property_getter<get_left>, nullptr,
                         "The dividend, an expression.");
        builder.property("right", property_getter<get_right>, nullptr,
                         "The divisor, an expression.");
      }
      break;
    case ExprGroup::Commutative:
      builder.property("terms", property_getter<get_terms>, nullptr,
                       "The operands: a list of expressions, in stored order.");
      break;
    case ExprGroup::Reduction:
      builder.property("index", property_getter<get_index>, nullptr,
                       "The Element the reduction runs over.");
      builder.property("condition", property_getter<get_condition>, nullptr,
                       "The condition that selects the index values, or None for all of them.");
      builder.property("operand", property_getter<get_reduction_operand>, nullptr,
                       "The expression reduced, once for each value of the index.");
      break;
    case ExprGroup::Number:
    case ExprGroup::Array:
    case ExprGroup::Variable:
    case ExprGroup::Length:
      // For these groups the builder adds nothing beyond the shared members.
      break;  // operand classes are built in operands.cpp
  }
  return builder.build();
}

PyTypeObject* build_cond_type(CondClass c) {
  TypeBuilder builder = wrapper_type<Cond>(class_name(c), condition_doc(c), nullptr);
  add_text_slots<CondClass>(builder);
  // Every condition class is settable, unlike NumberLit among the expressions.
  add_latex_methods(builder, c, true);
  // is_comparison splits the classes in two: comparisons expose left and right, the logical
  // combinations expose terms.
  if (is_comparison(c)) {
    builder.property("left", property_getter<get_cond_left>, nullptr,
                     "The left side of the comparison, an expression.");
    builder.property("right", property_getter<get_cond_right>, nullptr,
                     "The right side of the comparison, an expression.");
  } else {
    builder.property("terms", property_getter<get_cond_terms>, nullptr,
                     "The conditions combined: a list, flattened (a & (b & c) has three).");
  }
  add_cond_operator_slots(builder, c);
  return builder.build();
}

}  // namespace korvex::py
