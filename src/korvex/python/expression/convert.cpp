/*
 * Maps core expression and condition nodes to their Python classes, and converts Python arguments
 * into core values. class_of picks a class from a node's variant and kind, and wrap creates an
 * object of that class around the value; wrap_list and wrap_tuple do this for each element. In the
 * other direction, expr_of and cond_of recognise wrapper objects by their dealloc slot, and
 * to_number reads Python numbers. to_expression tries a wrapper first, then a number, and gives a
 * specific message when it refuses a sliced variable. The string, integer and sequence readers are
 * shared by the constructors of every expression family.
 */
#include "korvex/python/expression/convert.hpp"

#include "korvex/core/expression/operand.hpp"

namespace korvex::py {

// Each node variant maps to one class, and variable, unary, commutative and reduction nodes split
// theirs further by kind. The return after the switch is reached only by a kind value outside the
// listed enumerators.
ExprClass class_of(const Node& node) {
  switch (node.kind()) {
    case ExprKind::NumberLit:
      return ExprClass::NumberLit;
    case ExprKind::Placeholder:
      return ExprClass::Placeholder;
    case ExprKind::Element:
      return ExprClass::Element;
    case ExprKind::DecisionVar:
      // A decision variable's class comes from its VarKind, so a Binary variable wraps as
      // BinaryVar and an Integer one as IntegerVar.
      switch (node.as<DecisionVar>().kind) {
        case VarKind::Binary:
          return ExprClass::BinaryVar;
        case VarKind::Integer:
          return ExprClass::IntegerVar;
        case VarKind::Continuous:
          return ExprClass::ContinuousVar;
        case VarKind::SemiInteger:
          return ExprClass::SemiIntegerVar;
        case VarKind::SemiContinuous:
          return ExprClass::SemiContinuousVar;
      }
      break;
    case ExprKind::Subscript:
      return ExprClass::Subscript;
    case ExprKind::ArrayLength:
      return ExprClass::ArrayLength;
    case ExprKind::UnaryOp:
      switch (node.as<UnaryOp>().kind) {
        case UnaryKind::Abs:
          return ExprClass::AbsOp;
        case UnaryKind::Ceil:
          return ExprClass::CeilOp;
        case UnaryKind::Floor:
          return ExprClass::FloorOp;
        case UnaryKind::Ln:
          return ExprClass::LnOp;
        case UnaryKind::Log10:
          return ExprClass::Log10Op;
        case UnaryKind::Log2:
          return ExprClass::Log2Op;
      }
      break;
    case ExprKind::BinaryOp:
      // Pow maps to PowOp, and every other BinaryKind maps to ModOp.
      return node.as<BinaryOp>().kind == BinaryKind::Pow ? ExprClass::PowOp : ExprClass::ModOp;
    case ExprKind::CommutativeOp:
      switch (node.as<CommutativeOp>().kind) {
        case CommutativeKind::Add:
          return ExprClass::AddOp;
        case CommutativeKind::Mul:
          return ExprClass::MulOp;
        case CommutativeKind::Min:
          return ExprClass::MinOp;
        case CommutativeKind::Max:
          return ExprClass::MaxOp;
      }
      break;
    case ExprKind::ReductionOp:
      // Sum maps to SumOp, and every other ReductionKind maps to ProdOp.
      return node.as<ReductionOp>().kind == ReductionKind::Sum ? ExprClass::SumOp
                                                               : ExprClass::ProdOp;
  }
  return ExprClass::NumberLit;
}

// A node that holds a ComparisonOp is classed by its comparison kind; any other node is read as a
// LogicalOp.
CondClass class_of(const CondNode& node) {
  if (const auto* c = node.get_if<ComparisonOp>()) {
    switch (c->kind) {
      case ComparisonKind::Equal:
        return CondClass::EqualOp;
      case ComparisonKind::NotEqual:
        return CondClass::NotEqualOp;
      case ComparisonKind::LessThan:
        return CondClass::LessThanOp;
      case ComparisonKind::LessThanEqual:
        return CondClass::LessThanEqualOp;
      case ComparisonKind::GreaterThan:
        return CondClass::GreaterThanOp;
      case ComparisonKind::GreaterThanEqual:
        return CondClass::GreaterThanEqualOp;
    }
  }
  switch (node.as<LogicalOp>().kind) {
    case LogicalKind::And:
      return CondClass::AndOp;
    case LogicalKind::Or:
      return CondClass::OrOp;
    case LogicalKind::Xor:
      return CondClass::XorOp;
  }
  return CondClass::AndOp;
}

// Every expression-family class, and no other type, deallocates through wrapper_dealloc<Expr>
// (likewise for conditions), so one pointer comparison recognises them all.
const Expr* expr_of(PyObject* object) {
  if (Py_TYPE(object)->tp_dealloc != wrapper_dealloc<Expr>) return nullptr;
  // The pointer refers into the object's own storage, so it can only be used while the object is
  // alive.
  return &value_of<Expr>(object);
}

const Cond* cond_of(PyObject* object) {
  if (Py_TYPE(object)->tp_dealloc != wrapper_dealloc<Cond>) return nullptr;
  return &value_of<Cond>(object);
}

Result<Ref> wrap(Expr expr) {
  // The type is chosen from the value itself, so a unary node of kind Ceil comes back as a CeilOp
  // object whatever code built it.
  PyTypeObject* type = expr_type(class_of(*expr));
  return py::wrap<Expr>(type, std::move(expr));
}

Result<Ref> wrap(Cond cond) {
  PyTypeObject* type = cond_type(class_of(*cond));
  return py::wrap<Cond>(type, std::move(cond));
}

namespace {

// A new list (or tuple, through New and SetItem) of a new object for each value.
template <class V, PyObject* (*New)(Py_ssize_t), void (*SetItem)(PyObject*, Py_ssize_t, PyObject*)>
Result<Ref> wrap_sequence(const std::vector<V>& values) {
  // The container is created at its final size, and each slot is then filled once, in index order.
  Ref out = Ref::steal(New(static_cast<Py_ssize_t>(values.size())));
  if (!out) return python_error();
  for (size_t i = 0; i < values.size(); ++i) {
    // A failed wrap returns its error at once, and the container built so far is not returned.
    KX_TRY_ASSIGN(item, wrap(values[i]));
    SetItem(out.get(), static_cast<Py_ssize_t>(i), item.release());  // steals the reference
  }
  return out;
}

// The list and tuple setters are macros, so these functions give the template a function pointer
// it can take as an argument.
void list_set_item(PyObject* list, Py_ssize_t i, PyObject* item) { PyList_SET_ITEM(list, i, item); }
void tuple_set_item(PyObject* tuple, Py_ssize_t i, PyObject* item) {
  PyTuple_SET_ITEM(tuple, i, item);
}

}  // namespace

Result<Ref> wrap_list(const std::vector<Expr>& list) {
  return wrap_sequence<Expr, PyList_New, list_set_item>(list);
}

Result<Ref> wrap_list(const std::vector<Cond>& list) {
  return wrap_sequence<Cond, PyList_New, list_set_item>(list);
}

Result<Ref> wrap_tuple(const std::vector<Expr>& list) {
  return wrap_sequence<Expr, PyTuple_New, tuple_set_item>(list);
}

Result<std::optional<Number>> to_number(PyObject* object) {
  // Exact ints and any object with __index__ (bool, for one) take the integer path first.
  if (PyLong_CheckExact(object) || PyIndex_Check(object)) {
    Ref index = Ref::steal(PyNumber_Index(object));
    if (index) {
      int overflow = 0;
      // An int outside the signed 64-bit range sets `overflow` rather than an exception, and falls
      // through to the float reading: 2**70 becomes the float 1.1805916207174113e21.
      long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
      // -1 is a legal value, so failure is only -1 together with a pending exception.
      if (overflow == 0 && !(v == -1 && PyErr_Occurred()))
        return std::optional<Number>(Number::of_int(v));
    }
    KX_FALL_THROUGH();
  }
  // Floats, and other objects PyFloat_AsDouble accepts, are read here. A result of -1.0 with an
  // exception pending means the object is no number or its method failed.
  double d = PyFloat_AsDouble(object);
  if (d == -1.0 && PyErr_Occurred()) {
    KX_FALL_THROUGH();
    // After the fall-through no error is pending, so a non-number yields nullopt and callers can
    // try other readings.
    return std::optional<Number>();
  }
  return std::optional<Number>(Number::of_float(d));
}

Result<Expr> to_expression(PyObject* object) {
  // Wrappers first: they are never read as numbers, and this is the hot path of operators.
  if (const Expr* expr = expr_of(object)) {
    // An array object is also a wrapper, but it is refused here with the same TypeError as an
    // unknown object.
    if (ndim_of(**expr) != 0) return type_error("failed to convert into expression.");
    return *expr;
  }
  // Only an error that is not ordinary comes back from to_number; ordinary failures arrive as
  // nullopt.
  KX_TRY_ASSIGN(number, to_number(object));
  if (number) return number_expr(*number);
  // Sliced variables are not expression wrappers; they are told apart only to give the
  // ModelingError its explaining message.
  if (PyObject_TypeCheck(object, dummy_indexed_var_type())) {
    // A sliced variable must be reduced before it is an expression.
    const auto& dummy = value_of<DummyIndexed>(object);
    const auto& var = dummy.variable->as<DecisionVar>();
    return modeling_error("dummy indexed " + std::string(var_kind_text(var.kind)) +
                          "Var with name '" + var.name +
                          "' must be called the `sum` or `prod` method to be converted into an "
                          "expression.");
  }
  return type_error("failed to convert into expression.");
}

Result<Cond> to_conditional_expr(PyObject* object) {
  // Only condition objects convert; expressions and numbers are refused.
  if (const Cond* cond = cond_of(object)) return *cond;
  return type_error("failed to convert into a conditional expression.");
}

Result<Expr> as_scalar_expression(PyObject* object) {
  const Expr* expr = expr_of(object);
  if (expr == nullptr) return type_error("failed to convert into expression.");
  // Unlike to_expression, this refuses a plain Python number.
  return as_scalar(*expr);
}

std::string type_name(PyObject* object) { return short_type_name(Py_TYPE(object)); }

Error cannot_convert(PyObject* object, const char* class_name) {
  // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) on "'" + std::string at -O3.
  std::string message = "'";
  message += type_name(object);
  message += "' object cannot be converted to '";
  message += class_name;
  message += "'";
  return type_error(std::move(message));
}

Result<std::string> to_string(PyObject* object) {
  // Only str and its subclasses are accepted; bytes, for example, gets the cannot_convert
  // TypeError.
  if (!PyUnicode_Check(object)) return cannot_convert(object, "str");
  Py_ssize_t size = 0;
  // The length is taken together with the data, so strings holding NUL characters are kept whole.
  // A str that cannot be encoded as UTF-8, such as one with a lone surrogate, fails with a Python
  // error.
  const char* data = PyUnicode_AsUTF8AndSize(object, &size);
  if (data == nullptr) return python_error();
  return std::string(data, static_cast<size_t>(size));
}

Result<OptString> to_optional_string(PyObject* object) {
  // `object` is null when the optional argument was not passed.
  if (object == nullptr || object == Py_None) return OptString();
  KX_TRY_ASSIGN(text, to_string(object));
  return OptString(std::move(text));
}

Result<uint64_t> to_u64(PyObject* object) {
  // PyNumber_Index refuses floats with a TypeError, so 3.0 is not accepted as 3.
  Ref index = Ref::steal(PyNumber_Index(object));
  if (!index) return python_error();
  // A negative value raises OverflowError here, which is how a negative axis or ndim is reported.
  unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return python_error();
  return static_cast<uint64_t>(v);
}

Result<std::vector<PyObject*>> sequence_items(PyObject* object, Ref& keep) {
  // A str is itself a sequence, so it is refused before the general check.
  if (PyUnicode_Check(object)) return type_error("Can't extract `str` to `Vec`");
  if (!PySequence_Check(object)) return cannot_convert(object, "Sequence");
  // A tuple copy owns its items: converting one item may run Python code that empties a list.
  keep = Ref::steal(PySequence_Tuple(object));
  if (!keep) return python_error();
  // The returned pointers are borrowed from the tuple in `keep`, so the caller must hold `keep`
  // for as long as it uses them.
  Py_ssize_t size = PyTuple_GET_SIZE(keep.get());
  PyObject** items = &PyTuple_GET_ITEM(keep.get(), 0);
  return std::vector<PyObject*>(items, items + size);
}

Result<std::vector<Expr>> to_expression_list(PyObject* object) {
  // `keep` outlives the loop, which keeps each borrowed item alive while it is converted.
  Ref keep;
  KX_TRY_ASSIGN(items, sequence_items(object, keep));
  std::vector<Expr> out;
  out.reserve(items.size());
  // Conversion stops at the first item that is no scalar expression, and that item's error is
  // returned.
  for (PyObject* item : items) {
    KX_TRY_ASSIGN(expr, to_expression(item));
    out.push_back(std::move(expr));
  }
  return out;
}

}  // namespace korvex::py
