// The operand classes: NumberLit, DataType, Placeholder, Range, Element, the five decision
// variable classes, Subscript and ArrayLength.
#include <unistd.h>

#include "korvex/core/expression/operand.hpp"
#include "korvex/core/print/printer.hpp"
#include "korvex/python/expression/convert.hpp"
#include "korvex/python/expression/operand_docs.hpp"
#include "korvex/python/host/enum.hpp"

namespace korvex::py {
namespace {

using namespace operand_docs;

// ---- shared getters -------------------------------------------------------------------------

const Expr& self_expr(PyObject* self) { return value_of<Expr>(self); }

// The name of a Placeholder, Element or decision variable (R is its record).
template <class R>
Result<Ref> get_name(PyObject* self) {
  // Each class registers this getter only with its own record type, so for a Placeholder object R
  // is Placeholder.
  return new_string(self_expr(self)->as<R>().name);
}

// The description of a Placeholder, Element or ArrayLength: a str, or None.
template <class R>
Result<Ref> get_description(PyObject* self) {
  // None is returned when no description was given.
  return new_optional_string(self_expr(self)->as<R>().description);
}

// Decision variables report a missing description as the empty string.
Result<Ref> get_variable_description(PyObject* self) {
  return new_string(self_expr(self)->as<DecisionVar>().description.value_or(std::string()));
}

Result<Ref> get_ndim(PyObject* self) {
  // ndim_of counts the axes of any expression, 0 for a scalar, and the count is returned as a
  // Python int.
  return Ref::steal(PyLong_FromUnsignedLongLong(ndim_of(*self_expr(self))));
}

// What one axis of a `shape` costs at most: an ArrayLength node, its Python object
// and its slot in the tuple (measured, rounded up).
constexpr uint64_t kBytesPerAxis = 320;

// Refuses, before anything is allocated, a shape of more ArrayLength objects than the free memory
// of the machine can hold: an absurd `ndim` would otherwise be met by the system's memory killer
// rather than by a MemoryError.
Result<void> check_shape_fits(const Expr& node) {
  // A decision variable's shape is the list of expressions it was built with, so reading it builds
  // nothing per axis and needs no check; the same holds for a subscript of one.
  if (node->kind() == ExprKind::DecisionVar) return {};
  if (const auto* s = node->get_if<Subscript>();
      s && s->variable->kind() == ExprKind::DecisionVar) {
    return {};
  }
  // Other arrays build one ArrayLength per axis, so the number of axes is what is limited.
  const uint64_t axes = ndim_of(*node);
  // sysconf reports the available physical pages. A failure or a zero falls back to 1 << 40 bytes.
  const long pages = sysconf(_SC_AVPHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
  const uint64_t memory = pages > 0 && page_size > 0
                              ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size)
                              : uint64_t{1} << 40;
  // With 1,000,000 free pages of 4096 bytes, memory is 4,096,000,000 bytes and up to 12,800,000
  // axes pass. The 1 << 40 fallback allows 3,435,973,836.
  if (axes <= memory / kBytesPerAxis) return {};
  return set_error(PyExc_MemoryError, "the shape of " + std::to_string(axes) +
                                          " axes needs more memory than is available");
}

Result<Ref> get_shape(PyObject* self) {
  // The check runs before shape_of, so when it refuses, no node of the shape has been built.
  KX_TRY(check_shape_fits(self_expr(self)));
  KX_TRY_ASSIGN(shape, shape_of(self_expr(self)));
  return wrap_tuple(shape);
}

Result<Ref> len_at_body(PyObject* self, const BoundArgs& args) {
  // All arguments are read and converted before the object itself is examined, so a bad argument
  // is reported even on a scalar.
  KX_TRY_ASSIGN(axis, args.read("axis", to_u64));
  KX_TRY_ASSIGN(latex, args.read("latex", to_optional_string));
  KX_TRY_ASSIGN(description, args.read("description", to_optional_string));
  const Expr& e = self_expr(self);
  // Placeholders and elements reach make_array_length even at ndim 0; only a scalar Subscript is
  // refused here, with this message.
  if (e->kind() == ExprKind::Subscript && ndim_of(*e) == 0) {
    return modeling_error("Can't get length of a scalar");
  }
  // The axis reaches make_array_length unchecked against ndim.
  KX_TRY_ASSIGN(length, make_array_length(e, axis, std::move(latex), std::move(description)));
  return wrap(std::move(length));
}

constexpr const char* kLenAtDoc =
    "The length of axis `axis` of this array, as an ArrayLength.\n\n"
    "Parameters\n----------\n"
    "axis : int\n    The axis to measure, below `ndim`.\n"
    "latex : str, optional\n    The LaTeX text shown for the length.\n"
    "description : str, optional\n    A description of the length.\n\n"
    "Returns\n-------\nArrayLength\n\n"
    "Raises\n------\n"
    "korvex.ModelingError\n"
    "    If this object is scalar, `axis` is not below `ndim`, or a subscript's variable is a "
    "decision variable (whose lengths are the expressions of its `shape`).\n"
    "TypeError\n    If an argument has the wrong type.\n"
    "OverflowError\n    If `axis` is negative.";

// Token pasting names the Callable kPlaceholderLenAt, kElementLenAt or kSubscriptLenAt. All three
// share len_at_body and one docstring, and differ only in the qualified name "Owner.len_at()".
#define KX_LEN_AT(owner)                                                                  \
  const Callable k##owner##LenAt {                                                        \
    Signature("len_at($self, axis, *, latex=None, description=None)", #owner ".len_at()", \
              kLenAtDoc),                                                                 \
        len_at_body                                                                       \
  }

KX_LEN_AT(Placeholder);
KX_LEN_AT(Element);
KX_LEN_AT(Subscript);

// ---- NumberLit ------------------------------------------------------------------------------

// Builds "failed to extract field {owner}.0" caused by the pending exception. The reading falls
// through to the next variant, so an exception that is not ordinary is returned instead.
Result<std::string> failed_field(const char* owner) {
  // An interrupt, exit or MemoryError is not folded into a message: it is returned as the error
  // and ends the conversion.
  if (!pending_is_ordinary()) return python_error();
  // Fetching clears the pending exception, so the next reading starts without one.
  Ref cause = fetch_exception();
  std::string message = std::string("failed to extract field ") + owner + ".0";
  Ref text = Ref::steal(PyUnicode_FromString(message.c_str()));
  // The TypeError is made by calling the exception class with the message, so it is a real
  // exception object that can carry a cause.
  Ref outer = text ? Ref::steal(PyObject_CallOneArg(PyExc_TypeError, text.get())) : Ref();
  if (!outer) {
    // If even the TypeError cannot be made, the new error goes through the fall-through rule and
    // the message is kept as plain text.
    KX_FALL_THROUGH();
    return "TypeError: " + message;
  }
  // PyException_SetCause takes over the cause's reference, hence the release.
  if (cause) PyException_SetCause(outer.get(), cause.release());
  // The text includes the cause below the TypeError, so the final message shows why each variant
  // failed.
  return describe_exception_chain(outer.get());
}

Result<Number> to_numeric_value(PyObject* value) {
  // Unlike to_number, an int outside the 64-bit range raises OverflowError here instead of setting
  // a flag. That error becomes the Integer variant's cause, and the float reading follows.
  Ref index = Ref::steal(PyNumber_Index(value));
  if (index) {
    long long v = PyLong_AsLongLong(index.get());
    if (!(v == -1 && PyErr_Occurred())) return Number::of_int(v);
  }
  // Reached only with an exception pending, from either PyNumber_Index or PyLong_AsLongLong.
  KX_TRY_ASSIGN(integer_error, failed_field("NumericValue::Integer"));
  double d = PyFloat_AsDouble(value);
  // 2**70 ends here as 1.1805916207174113e21; "abc" fails this reading too and reaches the
  // combined error.
  if (!(d == -1.0 && PyErr_Occurred())) return Number::of_float(d);
  KX_TRY_ASSIGN(float_error, failed_field("NumericValue::Float"));
  // Both variant messages are kept, Integer first, in the order they were tried.
  return type_error(
      "failed to extract enum NumericValue ('Integer | Float')\n- variant Integer "
      "(Integer): " +
      integer_error + "\n- variant Float (Float): " + float_error);
}

Result<Ref> number_lit_new(PyTypeObject*, const BoundArgs& args) {
  KX_TRY_ASSIGN(value, args.read("value", to_numeric_value));
  return wrap(number_expr(value));
}
const Constructor kNumberLitNew{Signature("NumberLit(value)", "NumberLit.__new__()"),
                                number_lit_new};

// Declared ahead because get_dtype needs it before the DataType section.
Result<Ref> data_type_object(bool integer);

Result<Ref> get_value(PyObject* self) {
  const Number& n = self_expr(self)->as<NumberLit>().value;
  // An int literal returns a Python int, and a float literal returns a float.
  if (n.is_integer()) return Ref::steal(PyLong_FromLongLong(n.integer));
  return Ref::steal(PyFloat_FromDouble(n.real));
}

Result<Ref> get_dtype(PyObject* self) {
  return data_type_object(self_expr(self)->as<NumberLit>().value.is_integer());
}

// ---- DataType -------------------------------------------------------------------------------

constexpr const char* kDataTypeNames[] = {"FLOAT", "INTEGER"};
// The order of kDataTypeNames gives FLOAT the number 0 and INTEGER the number 1, matching
// data_type_object.
const EnumSpec kDataType{"DataType",
                         "The type of a number literal: FLOAT (0) or INTEGER (1).\n\n"
                         "The members are class attributes; int() gives their number, and == "
                         "compares with a member or an int. The class has no constructor.",
                         kDataTypeNames, 2};

PyTypeObject* data_type_type() { return enum_type(kDataType); }

// An integer literal gives member 1 (INTEGER); any other literal gives member 0 (FLOAT).
Result<Ref> data_type_object(bool integer) { return enum_member(kDataType, integer ? 1 : 0); }

// ---- Placeholder ----------------------------------------------------------------------------

Result<Ref> placeholder_new(PyTypeObject*, const BoundArgs& args) {
  KX_TRY_ASSIGN(name, args.read("name", to_string));
  uint64_t ndim = 0;
  // ndim stays 0 when the keyword is not passed.
  if (args.has("ndim")) {
    KX_TRY_ASSIGN(n, args.read("ndim", to_u64));
    // A Python sequence, the shape of the placeholder among them, holds at most this many items.
    if (n > static_cast<uint64_t>(PY_SSIZE_T_MAX)) {
      // Reports an ndim that to_u64 accepted but a Python sequence could not index, for example
      // 2**63 where PY_SSIZE_T_MAX is 2**63 - 1.
      return make_error(ErrorKind::Overflow,
                        "ndim (= " + std::to_string(n) +
                            ") is greater than the largest number of axes (= " +
                            std::to_string(PY_SSIZE_T_MAX) + ")");
    }
    ndim = n;
  }
  KX_TRY_ASSIGN(latex, args.read("latex", to_optional_string));
  KX_TRY_ASSIGN(description, args.read("description", to_optional_string));
  return wrap(make_placeholder(std::move(name), ndim, std::move(latex), std::move(description)));
}
const Constructor kPlaceholderNew{
    Signature("Placeholder(name, *, ndim=0, latex=None, description=None)",
              "Placeholder.__new__()"),
    placeholder_new};

// ---- Range ----------------------------------------------------------------------------------

template <Form F>
std::string range_text(const Range& range) {
  // One template serves both the repr and str slots, with the form chosen at compile time.
  return print_range(range, F);
}
// A range's start and end are expressions, so each wraps as the class of its node: a NumberLit for
// a number.
Result<Ref> get_start(PyObject* self) { return wrap(value_of<Range>(self).start); }
Result<Ref> get_end(PyObject* self) { return wrap(value_of<Range>(self).end); }

// DataType and Range are registered with the module through their type getters, since they are not
// expression classes.
KX_REGISTER_CLASS("DataType", data_type_type);
KX_REGISTER_CLASS("Range", range_type);

// ---- Element --------------------------------------------------------------------------------

Result<BelongTo> to_belong_to(PyObject* object) {
  // An int n, bool included, gives the range 0 <= i < n; for example, 5 gives start 0 and end 5.
  if (PyLong_Check(object) || PyIndex_Check(object)) {
    Ref index = Ref::steal(PyNumber_Index(object));
    if (index) {
      int overflow = 0;
      // An int outside the signed 64-bit range skips this branch and is read later by
      // to_expression, which turns it into a float end.
      long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
      if (overflow == 0 && !(v == -1 && PyErr_Occurred())) {
        KX_TRY_ASSIGN(range, make_range(int_expr(0), int_expr(v)));
        return BelongTo(std::move(range));
      }
    }
    // An ordinary failure of __index__ or of the conversion is cleared, so the other readings can
    // run.
    KX_FALL_THROUGH();
  }
  // Only a tuple of exactly two items is a (start, end) pair; other tuples are tried as
  // expressions below and refused.
  if (PyTuple_Check(object) && PyTuple_GET_SIZE(object) == 2) {
    auto start = to_expression(PyTuple_GET_ITEM(object, 0));
    // end is converted only when start succeeded; otherwise it carries start's error, so the check
    // below fails without converting end.
    auto end = start ? to_expression(PyTuple_GET_ITEM(object, 1)) : Result<Expr>(start.error());
    if (start && end) {
      // Errors from make_range, such as the ones documented for Element, are returned directly
      // rather than falling through.
      KX_TRY_ASSIGN(range, make_range(std::move(start).value(), std::move(end).value()));
      return BelongTo(std::move(range));
    }
    // A pair whose items are not both scalar expressions clears that error and continues.
    KX_FALL_THROUGH();
  }
  // Any number or scalar expression is taken as the range's end, with the range starting at 0.
  if (auto end = to_expression(object)) {
    KX_TRY_ASSIGN(range, make_range(int_expr(0), std::move(end).value()));
    return BelongTo(std::move(range));
  }
  // Arrays arrive here, since to_expression refuses objects with axes.
  KX_FALL_THROUGH();
  // A placeholder, element or subscript that is no scalar expression is an array (a scalar one
  // was read as a range's end above): the element runs along its first axis.
  if (const Expr* array = expr_of(object);
      array && group_of(class_of(**array)) == ExprGroup::Array) {
    return BelongTo(*array);
  }
  return type_error("failed to convert into a set");
}

Result<Ref> element_new(PyTypeObject*, const BoundArgs& args) {
  // The set is converted last: the strings are plain arguments, the set is read by its own rules.
  KX_TRY_ASSIGN(name, args.read("name", to_string));
  KX_TRY_ASSIGN(latex, args.read("latex", to_optional_string));
  KX_TRY_ASSIGN(description, args.read("description", to_optional_string));
  // The raw object is passed, since to_belong_to tries several readings of it.
  KX_TRY_ASSIGN(belong_to, to_belong_to(args["belong_to"]));
  KX_TRY_ASSIGN(element, make_element(std::move(name), std::move(belong_to), std::move(latex),
                                      std::move(description)));
  return wrap(std::move(element));
}
const Constructor kElementNew{
    Signature("Element(name, belong_to, *, latex=None, description=None)", "Element.__new__()"),
    element_new};

Result<Ref> get_belong_to(PyObject* self) {
  const BelongTo& set = self_expr(self)->as<Element>().belong_to;
  // A Range is wrapped in the Range type; an array set is an expression and gets its own class.
  if (const Range* range = std::get_if<Range>(&set)) return wrap<Range>(range_type(), *range);
  return wrap(std::get<Expr>(set));
}

// ---- decision variables ---------------------------------------------------------------------

Result<korvex::Bound> to_bound(PyObject* object) {
  // A number or scalar expression becomes the same bound for every variable of the array.
  if (auto expr = to_expression(object))
    return korvex::Bound{korvex::Bound::Kind::Expression, *expr};
  KX_FALL_THROUGH();
  // Reached for arrays, where a placeholder or a subscript with at least one axis left is
  // accepted.
  if (const Expr* array = expr_of(object)) {
    const Expr& e = *array;
    if (e->kind() == ExprKind::Placeholder && ndim_of(*e) >= 1) {
      return korvex::Bound{korvex::Bound::Kind::Placeholder, e};
    }
    if (e->kind() == ExprKind::Subscript && ndim_of(*e) >= 1) {
      // A subscripted Element or decision variable array is refused with its own message.
      if (e->as<Subscript>().variable->kind() == ExprKind::Placeholder) {
        return korvex::Bound{korvex::Bound::Kind::Subscript, e};
      }
      return modeling_error(
          "only a subscripted placeholder can be used as the bound of a decision variable");
    }
  }
  // Anything else, including an Element array or a non-expression object, gets this general
  // ModelingError.
  return modeling_error("the input object is not used as the bound of a decision variable");
}

Result<std::vector<Expr>> to_shape(PyObject* object) {
  // A missing or None shape means a single variable, with an empty list of lengths.
  if (object == nullptr || object == Py_None) return std::vector<Expr>();
  // `argument` ties a failed item to the name `shape` in the error.
  return argument("shape", to_expression_list(object));
}

template <VarKind K>
Result<Ref> decision_var_new(PyTypeObject*, const BoundArgs& args) {
  // Arguments are converted in signature order, so the first bad one, from name through
  // description, is the one reported.
  KX_TRY_ASSIGN(name, args.read("name", to_string));
  KX_TRY_ASSIGN(shape, to_shape(args["shape"]));
  korvex::Bound lower, upper;
  // BinaryVar's signature has no bound parameters, so its bounds stay default-constructed and are
  // never read.
  if constexpr (K != VarKind::Binary) {
    KX_TRY_ASSIGN(l, to_bound(args["lower_bound"]));
    KX_TRY_ASSIGN(u, to_bound(args["upper_bound"]));
    lower = std::move(l);
    upper = std::move(u);
  }
  KX_TRY_ASSIGN(latex, args.read("latex", to_optional_string));
  KX_TRY_ASSIGN(description, args.read("description", to_optional_string));
  KX_TRY_ASSIGN(var, make_decision_var(K, std::move(name), std::move(shape), std::move(lower),
                                       std::move(upper), std::move(latex), std::move(description)));
  return wrap(std::move(var));
}

// Defines the constructor kClassNew for a variable class whose signature has the two required
// keyword bounds.
#define KX_VAR_NEW(Class, Kind)                                              \
  const Constructor k##Class##New {                                          \
    Signature(#Class                                                         \
              "(name, *, shape=None, lower_bound, upper_bound, latex=None, " \
              "description=None)",                                           \
              #Class ".__new__()"),                                          \
        decision_var_new<VarKind::Kind>                                      \
  }
// BinaryVar is written out separately because its signature has no bounds.
const Constructor kBinaryVarNew{
    Signature("BinaryVar(name, *, shape=None, latex=None, description=None)",
              "BinaryVar.__new__()"),
    decision_var_new<VarKind::Binary>};
KX_VAR_NEW(IntegerVar, Integer);
KX_VAR_NEW(ContinuousVar, Continuous);
KX_VAR_NEW(SemiIntegerVar, SemiInteger);
KX_VAR_NEW(SemiContinuousVar, SemiContinuous);

// Wrapping needs only the bound's value, an expression whose own class is used; the Bound's kind
// is not read.
Result<Ref> bound_object(const korvex::Bound& b) { return wrap(b.value); }
// Registered only for classes other than BinaryVar.
Result<Ref> get_lower_bound(PyObject* self) {
  return bound_object(self_expr(self)->as<DecisionVar>().lower);
}
Result<Ref> get_upper_bound(PyObject* self) {
  return bound_object(self_expr(self)->as<DecisionVar>().upper);
}

// ---- Subscript ------------------------------------------------------------------------------

Result<Ref> get_variable(PyObject* self) { return wrap(self_expr(self)->as<Subscript>().variable); }
Result<Ref> get_subscripts(PyObject* self) {
  // Each subscript is wrapped as its own class, giving a new list on each read.
  return wrap_list(self_expr(self)->as<Subscript>().subscripts);
}

// ---- ArrayLength ----------------------------------------------------------------------------

Result<Ref> array_length_new(PyTypeObject*, const BoundArgs& args) {
  // The array is checked before any other argument is converted, so an unsupported array is
  // reported first.
  const Expr* array = expr_of(args["array"]);
  if (array == nullptr || !check_array_length_target(*array)) {
    // decorate_argument names the `array` parameter in the TypeError.
    return decorate_argument("array", type_error("unsupported type"));
  }
  KX_TRY_ASSIGN(axis, args.read("axis", to_u64));
  KX_TRY_ASSIGN(latex, args.read("latex", to_optional_string));
  KX_TRY_ASSIGN(description, args.read("description", to_optional_string));
  // Here the axis has only passed to_u64, which refuses a negative or non-integer axis.
  KX_TRY_ASSIGN(length, make_array_length(*array, axis, std::move(latex), std::move(description)));
  return wrap(std::move(length));
}
const Constructor kArrayLengthNew{
    Signature("ArrayLength(array, axis, *, latex=None, description=None)", "ArrayLength.__new__()"),
    array_length_new};

Result<Ref> get_array(PyObject* self) { return wrap(self_expr(self)->as<ArrayLength>().array); }
Result<Ref> get_axis(PyObject* self) {
  return Ref::steal(PyLong_FromUnsignedLongLong(self_expr(self)->as<ArrayLength>().axis));
}

void add_new(TypeBuilder& builder, PyObject* (*tp_new)(PyTypeObject*, PyObject*, PyObject*)) {
  // Py_tp_new takes a void*, so the constructor's function pointer is cast.
  builder.slot(Py_tp_new, reinterpret_cast<void*>(tp_new));
}

}  // namespace

PyTypeObject* range_type() {
  // A function-local static, so the type is built once, on the first call, and shared afterwards.
  static PyTypeObject* type =
      wrapper_type<Range>("Range",
                          "The half-open range [start, end) an element runs over, as "
                          "Element.belong_to gives it. The class has no constructor: an Element "
                          "is built over an int, a (start, end) tuple or an expression.")
          .slot(Py_tp_repr, reinterpret_cast<void*>(text_slot<Range, range_text<Form::Repr>>))
          .slot(Py_tp_str, reinterpret_cast<void*>(text_slot<Range, range_text<Form::Str>>))
          .property("start", property_getter<get_start>, nullptr,
                    "The first value of the range: an expression (a NumberLit for a number).")
          .property("end", property_getter<get_end>, nullptr,
                    "The end of the range, itself not in it: an expression.")
          .build();
  return type;
}
// The operand classes are built here with their properties; the operator classes and Count fall
// through to build_operator_type.
PyTypeObject* build_operand_type(ExprClass c) {
  switch (c) {
    case ExprClass::NumberLit: {
      TypeBuilder b = expression_type_builder(c, kNumberLitDoc, &kNumberLitNew.sig);
      // NumberLit has a constructor but no subscript slot.
      add_new(b, constructor<kNumberLitNew>);
      b.property("value", property_getter<get_value>, nullptr, "The number: an int or a float.");
      b.property("dtype", property_getter<get_dtype>, nullptr,
                 "The DataType of the number: INTEGER or FLOAT.");
      return b.build();
    }
    case ExprClass::Placeholder: {
      TypeBuilder b = expression_type_builder(c, kPlaceholderDoc, &kPlaceholderNew.sig);
      add_new(b, constructor<kPlaceholderNew>);
      b.property("name", property_getter<get_name<Placeholder>>, nullptr, kNameDoc);
      b.property("ndim", property_getter<get_ndim>, nullptr, kNdimDoc);
      b.property("description", property_getter<get_description<Placeholder>>, nullptr,
                 kDescriptionDoc);
      b.property("shape", property_getter<get_shape>, nullptr, kArrayShapeDoc);
      // Of the classes built here, only Placeholder, Element and Subscript get len_at.
      b.method(method_def<kPlaceholderLenAt>());
      add_subscript_slot(b, c);
      return b.build();
    }
    case ExprClass::Element: {
      TypeBuilder b = expression_type_builder(c, kElementDoc, &kElementNew.sig);
      add_new(b, constructor<kElementNew>);
      b.property("name", property_getter<get_name<Element>>, nullptr, kNameDoc);
      b.property("ndim", property_getter<get_ndim>, nullptr,
                 "The number of axes: 0 over a range, one less than the array's over an array.");
      b.property("belong_to", property_getter<get_belong_to>, nullptr,
                 "The set the element runs over: a Range, or the Placeholder, Element or "
                 "Subscript array whose first axis it runs along.");
      b.property("description", property_getter<get_description<Element>>, nullptr,
                 kDescriptionDoc);
      b.property("shape", property_getter<get_shape>, nullptr, kArrayShapeDoc);
      b.method(method_def<kElementLenAt>());
      add_subscript_slot(b, c);
      return b.build();
    }
    case ExprClass::BinaryVar:
    case ExprClass::IntegerVar:
    case ExprClass::ContinuousVar:
    case ExprClass::SemiIntegerVar:
    case ExprClass::SemiContinuousVar: {
      // Both tables and kVarDocs are indexed by index_in_group(c), so their entries must follow
      // the same class order.
      const Constructor* ctor[] = {&kBinaryVarNew, &kIntegerVarNew, &kContinuousVarNew,
                                   &kSemiIntegerVarNew, &kSemiContinuousVarNew};
      PyObject* (*news[])(PyTypeObject*, PyObject*, PyObject*) = {
          constructor<kBinaryVarNew>, constructor<kIntegerVarNew>, constructor<kContinuousVarNew>,
          constructor<kSemiIntegerVarNew>, constructor<kSemiContinuousVarNew>};
      // Only the sizes are checked, so two entries in swapped order would still compile.
      static_assert(std::size(ctor) == count_of(ExprGroup::Variable) &&
                    std::size(news) == count_of(ExprGroup::Variable) &&
                    std::size(kVarDocs) == count_of(ExprGroup::Variable));
      size_t i = index_in_group(c);
      TypeBuilder b = expression_type_builder(c, kVarDocs[i], &ctor[i]->sig);
      add_new(b, news[i]);
      b.property("name", property_getter<get_name<DecisionVar>>, nullptr, kNameDoc);
      b.property("ndim", property_getter<get_ndim>, nullptr,
                 "The number of axes: the length of `shape`, 0 for a single variable.");
      b.property("shape", property_getter<get_shape>, nullptr,
                 "The length of each axis: a tuple of the expressions given as `shape`.");
      b.property("description", property_getter<get_variable_description>, nullptr,
                 kDescriptionDoc);
      // BinaryVar has no bound properties, matching its constructor.
      if (c != ExprClass::BinaryVar) {
        b.property("lower_bound", property_getter<get_lower_bound>, nullptr,
                   "The lower bound: an expression, or a Placeholder or Subscript array with "
                   "one bound per variable.");
        b.property("upper_bound", property_getter<get_upper_bound>, nullptr,
                   "The upper bound: an expression, or a Placeholder or Subscript array with "
                   "one bound per variable.");
      }
      add_subscript_slot(b, c);
      return b.build();
    }
    case ExprClass::Subscript: {
      // With no tp_new added, Python code cannot construct a Subscript; the class is instantiated
      // only by indexing.
      TypeBuilder b = expression_type_builder(c, kSubscriptDoc, nullptr);
      b.property("variable", property_getter<get_variable>, nullptr,
                 "The subscripted variable: a Placeholder, an Element or a decision variable.");
      b.property("subscripts", property_getter<get_subscripts>, nullptr,
                 "The subscripts: a list of expressions, one per subscripted axis.");
      b.property("ndim", property_getter<get_ndim>, nullptr,
                 "The number of axes left: the variable's ndim less the number of subscripts.");
      b.property("shape", property_getter<get_shape>, nullptr,
                 "The lengths of the axes left: a decision variable's own shape expressions, "
                 "otherwise ArrayLength objects.");
      b.method(method_def<kSubscriptLenAt>());
      add_subscript_slot(b, c);
      return b.build();
    }
    case ExprClass::ArrayLength: {
      TypeBuilder b = expression_type_builder(c, kArrayLengthDoc, &kArrayLengthNew.sig);
      add_new(b, constructor<kArrayLengthNew>);
      b.property("array", property_getter<get_array>, nullptr,
                 "The measured array: a Placeholder, Element or Subscript.");
      b.property("axis", property_getter<get_axis>, nullptr, "The measured axis, an int.");
      b.property("description", property_getter<get_description<ArrayLength>>, nullptr,
                 kDescriptionDoc);
      return b.build();
    }
    case ExprClass::AbsOp:
    case ExprClass::CeilOp:
    case ExprClass::FloorOp:
    case ExprClass::Log2Op:
    case ExprClass::Log10Op:
    case ExprClass::LnOp:
    case ExprClass::AddOp:
    case ExprClass::MulOp:
    case ExprClass::ModOp:
    case ExprClass::MinOp:
    case ExprClass::MaxOp:
    case ExprClass::PowOp:
    case ExprClass::SumOp:
    case ExprClass::ProdOp:
    case ExprClass::Count:
      break;
  }
  // Reached by the operator classes and Count, whose types the operator builder makes.
  return build_operator_type(c);
}

}  // namespace korvex::py
