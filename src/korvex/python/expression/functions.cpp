// Subscripts and slices ([...]), DummyIndexedVar, and the module functions that build nodes:
// abs, ceil, floor, log2, log10, ln, min, max, sum and prod.
#include "korvex/core/expression/arithmetic.hpp"
#include "korvex/core/expression/operand.hpp"
#include "korvex/core/print/printer.hpp"
#include "korvex/python/expression/convert.hpp"

namespace korvex::py {
namespace {

// ---- subscripts ---------------------------------------------------------------------------------

Error wrapped_modeling(PyObject* type, const Error& error) {
  if (error.kind != ErrorKind::Modeling) return error;
  return set_error(type, "ModelingError: " + error.message);
}

Result<std::vector<Expr>> subscript_list(PyObject* index) {
  if (auto one = to_expression(index)) return std::vector<Expr>{std::move(one).value()};
  KX_FALL_THROUGH();
  return to_expression_list(index);
}

// [...] on placeholders, elements and subscripts: rule failures are reported wrapped.
PyObject* array_subscript(PyObject* self, PyObject* index) {
  return guard([&]() -> Result<Ref> {
    const Expr& variable = value_of<Expr>(self);
    if (ndim_of(*variable) == 0) {
      return set_error(PyExc_TypeError, "ModelingError: " + not_subscriptable_message(variable));
    }
    KX_TRY_ASSIGN(subscripts, subscript_list(index));
    KX_TRY(check_subscript_list(subscripts));
    auto result = make_subscript(variable, std::move(subscripts));
    if (!result) return wrapped_modeling(PyExc_IndexError, result.error());
    return wrap(std::move(result).value());
  });
}

// One position of a decision variable's index: an expression, or a slice (kept as the object).
struct Position {
  Expr expr;
  PyObject* slice = nullptr;
};

using Positions = std::optional<std::vector<Position>>;

// The four index forms of a decision variable, tried in order; nullopt when none applies.
Result<Positions> variable_positions(PyObject* index, Ref& keep) {
  if (auto one = to_expression(index)) return Positions{{{std::move(one).value()}}};
  KX_FALL_THROUGH();
  if (PySlice_Check(index)) return Positions{{{nullptr, index}}};
  if (PyUnicode_Check(index) || !PySequence_Check(index)) return Positions();
  // A tuple copy owns its items, which stay alive while later items run Python code.
  keep = Ref::steal(PySequence_Tuple(index));
  if (!keep) {
    KX_FALL_THROUGH();
    return Positions();
  }
  std::vector<Position> positions;
  Py_ssize_t size = PyTuple_GET_SIZE(keep.get());
  PyObject** items = &PyTuple_GET_ITEM(keep.get(), 0);
  for (Py_ssize_t k = 0; k < size; ++k) {
    if (PySlice_Check(items[k])) {
      positions.push_back({nullptr, items[k]});
    } else if (auto e = to_expression(items[k])) {
      positions.push_back({std::move(e).value()});
    } else {
      KX_FALL_THROUGH();
      return Positions();
    }
  }
  return Positions(std::move(positions));
}

Result<Ref> sliced_variable(const Expr& variable, std::vector<Position> positions) {
  const auto& var = variable->as<DecisionVar>();
  DummyIndexed dummy{variable, {}, {}};
  for (size_t axis = 0; axis < positions.size(); ++axis) {
    Position& p = positions[axis];
    if (!p.slice) {
      dummy.subscripts.push_back(std::move(p.expr));
      continue;
    }
    Ref start = Ref::steal(PyObject_GetAttrString(p.slice, "start"));
    Ref stop = Ref::steal(PyObject_GetAttrString(p.slice, "stop"));
    Ref step = Ref::steal(PyObject_GetAttrString(p.slice, "step"));
    if (!start || !stop || !step) return python_error();
    if (step.get() != Py_None) {
      KX_TRY_ASSIGN(step_expr, to_expression(step.get()));
      return modeling_error("The " + std::to_string(axis) + "-th subscript of the " +
                            std::string(var_kind_text(var.kind)) + "Var named '" + var.name +
                            "' uses a slice with a step `" + print(step_expr, Form::Str) +
                            "`. However, the slice with a step is not supported.");
    }
    Expr first = int_expr(0);
    if (start.get() != Py_None) {
      KX_TRY_ASSIGN(converted, to_expression(start.get()));
      first = std::move(converted);
    }
    Expr last;
    if (stop.get() != Py_None) {
      KX_TRY_ASSIGN(converted, to_expression(stop.get()));
      last = std::move(converted);
    } else if (axis < var.shape.size()) {
      last = var.shape[axis];
    } else {
      // No shape expression to end an open slice beyond the variable's axes.
      return modeling_error("the number of subscripts (= " + std::to_string(positions.size()) +
                            ") is greater than the dimensionality of the variable `" + var.name +
                            "` (= " + std::to_string(var.shape.size()) + ")");
    }
    KX_TRY_ASSIGN(range, make_range(std::move(first), std::move(last)));
    std::string a = std::to_string(axis);
    KX_TRY_ASSIGN(element,
                  make_element("__dummy_" + var.name + "_" + a, BelongTo(std::move(range)),
                               "\\ast_{" + a + "}", "dummy index at " + a + " for " + var.name));
    dummy.subscripts.push_back(element);
    dummy.dummy_indices.push_back(std::move(element));
  }
  KX_TRY(check_subscript_list(dummy.subscripts));
  return py::wrap<DummyIndexed>(dummy_indexed_var_type(), std::move(dummy));
}

PyObject* variable_subscript(PyObject* self, PyObject* index) {
  return guard([&]() -> Result<Ref> {
    const Expr& variable = value_of<Expr>(self);
    Ref keep;
    KX_TRY_ASSIGN(positions, variable_positions(index, keep));
    if (!positions) {
      // Formatted by the interpreter, so a repr that UTF-8 cannot hold still makes the message.
      PyErr_Format(PyExc_IndexError, "Invalid index: %R", index);
      return python_error();
    }
    bool sliced = false;
    for (const Position& p : *positions) sliced = sliced || p.slice != nullptr;
    if (sliced) return sliced_variable(variable, std::move(*positions));
    if (ndim_of(*variable) == 0) return modeling_error(not_subscriptable_message(variable));
    std::vector<Expr> subscripts;
    for (Position& p : *positions) subscripts.push_back(std::move(p.expr));
    KX_TRY(check_subscript_list(subscripts));
    KX_TRY_ASSIGN(result, make_subscript(variable, std::move(subscripts)));
    return wrap(std::move(result));
  });
}

// ---- reductions
// -----------------------------------------------------------------------------------

struct IndexItem {
  Expr element;
  Cond condition;
};

Result<Expr> nest(ReductionKind kind, const std::vector<IndexItem>& items, Expr operand) {
  if (items.empty()) return value_error("the index of a reduction must name at least one element");
  for (size_t k = items.size(); k-- > 0;) {
    KX_TRY_ASSIGN(level, reduction(kind, items[k].element, items[k].condition, operand));
    operand = std::move(level);
  }
  return operand;
}

// "{Class}: {message}" of the pending exception, clearing it; the reading falls through to the
// next form, so an exception that is not ordinary is returned instead.
Result<std::string> pending_text() {
  if (!pending_is_ordinary()) return python_error();
  Ref e = fetch_exception();
  if (!e) return std::string("TypeError: unknown error");
  return describe_exception_chain(e.get());
}

Result<std::string> error_text(const Error& error) {
  if (error.kind != ErrorKind::PythonSet) raise(error);
  return pending_text();
}

std::string field_error(const std::string& field, const std::string& cause) {
  return "TypeError: failed to extract field " + field + ".0, caused by " + cause;
}

const Expr* element_of(PyObject* object) {
  const Expr* e = expr_of(object);
  return e != nullptr && (*e)->kind() == ExprKind::Element ? e : nullptr;
}

// An index item: an Element, or an (Element, condition) tuple; on failure, the error text of
// the IndexItem enum.
Result<IndexItem> index_item(PyObject* object, std::string* why) {
  if (const Expr* e = element_of(object)) return IndexItem{*e, nullptr};
  std::string element_error =
      field_error("IndexItem::Element",
                  "TypeError: '" + type_name(object) + "' object cannot be converted to 'Element'");
  std::string pair_error;
  if (!PyTuple_Check(object)) {
    pair_error = "TypeError: '" + type_name(object) + "' object cannot be converted to 'PyTuple'";
  } else if (PyTuple_GET_SIZE(object) != 2) {
    pair_error = "TypeError: expected tuple of length 2, but got tuple of length " +
                 std::to_string(PyTuple_GET_SIZE(object));
  } else if (const Expr* e = element_of(PyTuple_GET_ITEM(object, 0))) {
    auto condition = to_conditional_expr(PyTuple_GET_ITEM(object, 1));
    if (condition) return IndexItem{*e, std::move(condition).value()};
    KX_TRY_ASSIGN(text, error_text(condition.error()));
    pair_error = std::move(text);
  } else {
    pair_error = "TypeError: '" + type_name(PyTuple_GET_ITEM(object, 0)) +
                 "' object cannot be converted to 'Element'";
  }
  *why =
      "TypeError: failed to extract enum IndexItem ('Element | ConditionalElement')\n"
      "- variant Element (Element): " +
      element_error + "\n- variant ConditionalElement (ConditionalElement): " +
      field_error("IndexItem::ConditionalElement", pair_error);
  return type_error("index item");
}

Result<std::vector<IndexItem>> read_index(PyObject* index) {
  // index_item fails with a PythonSet error only for an exception that must reach the caller.
  std::string single_error;
  auto single = index_item(index, &single_error);
  if (single) return std::vector<IndexItem>{*single};
  if (single.error().kind == ErrorKind::PythonSet) return std::move(single).error();
  std::string sequence_error;
  Ref keep;
  auto items = sequence_items(index, keep);
  if (items) {
    std::vector<IndexItem> out;
    for (PyObject* object : *items) {
      std::string why;
      auto item = index_item(object, &why);
      if (!item) {
        if (item.error().kind == ErrorKind::PythonSet) return std::move(item).error();
        sequence_error = why;
        break;
      }
      out.push_back(std::move(item).value());
    }
    if (sequence_error.empty()) return out;
  } else {
    KX_TRY_ASSIGN(text, error_text(items.error()));
    sequence_error = std::move(text);
  }
  return type_error(
      "failed to extract enum Index ('Single | Sequence')\n- variant Single "
      "(Single): " +
      field_error("Index::Single", single_error) +
      "\n- variant Sequence (Sequence): " + field_error("Index::Sequence", sequence_error));
}

template <ReductionKind K>
Result<Ref> reduction_body(PyObject*, const BoundArgs& args) {
  KX_TRY_ASSIGN(items, args.read("index", read_index));
  KX_TRY_ASSIGN(operand, args.read("operand", to_expression));
  KX_TRY_ASSIGN(result, nest(K, items, std::move(operand)));
  return wrap(std::move(result));
}

#define KX_REDUCTION_SECTIONS(Class)                                                           \
  "Parameters\n----------\n"                                                                   \
  "index : Element, (Element, condition) tuple, or a sequence of them\n"                       \
  "    The index the reduction runs over; with a condition, only the values that satisfy it. " \
  "Several indices nest, the first outermost.\n"                                               \
  "operand : int, float or scalar expression\n    The expression reduced.\n\n"                 \
  "Returns\n-------\n" Class                                                                   \
  "\n\n"                                                                                       \
  "Raises\n------\n"                                                                           \
  "TypeError\n    If `index` has none of these forms, or `operand` is no scalar expression.\n" \
  "korvex.ModelingError\n    If a condition contains a decision variable."

const Callable kSum{
    Signature(
        "sum(index, operand)", "sum()",
        "A SumOp of `operand` over `index`: an Element, an (Element, "
        "condition) tuple, or a sequence of them, the first outermost.\n\n"
        "    sum(i, a[i])\n    sum([i, (j, j != i)], x[i, j])\n\n" KX_REDUCTION_SECTIONS("SumOp")),
    reduction_body<ReductionKind::Sum>};
const Callable kProd{Signature("prod(index, operand)", "prod()",
                               "A ProdOp of `operand` over `index`: an Element, an (Element, "
                               "condition) tuple, or a sequence of them, the first outermost.\n\n"
                               "    prod(i, a[i])\n\n" KX_REDUCTION_SECTIONS("ProdOp")),
                     reduction_body<ReductionKind::Prod>};
KX_REGISTER_FUNCTION(kSum);
KX_REGISTER_FUNCTION(kProd);

template <ReductionKind K>
Result<Ref> dummy_reduce(PyObject* self, const BoundArgs&) {
  const DummyIndexed& dummy = value_of<DummyIndexed>(self);
  if (ndim_of(*dummy.variable) == 0)
    return modeling_error(not_subscriptable_message(dummy.variable));
  KX_TRY_ASSIGN(subscript, make_subscript(dummy.variable, dummy.subscripts));
  KX_TRY_ASSIGN(operand, as_scalar(subscript));
  std::vector<IndexItem> items;
  for (const Expr& e : dummy.dummy_indices) items.push_back({e, nullptr});
  KX_TRY_ASSIGN(result, nest(K, items, std::move(operand)));
  return wrap(std::move(result));
}

#define KX_DUMMY_REDUCE_DOC(Class, function)                                     \
  "The " Class " over the sliced positions: x[:, j]." function "() is " function \
  "(k, x[k, j]) with k a new element over the slice.\n\n"                        \
  "Returns\n-------\n" Class                                                     \
  "\n\n"                                                                         \
  "Raises\n------\n"                                                             \
  "korvex.ModelingError\n"                                                       \
  "    If the subscripted variable is not scalar, i.e. the slice leaves axes unsubscripted."

const Callable kDummySum{
    Signature("sum($self)", "DummyIndexedVar.sum()", KX_DUMMY_REDUCE_DOC("SumOp", "sum")),
    dummy_reduce<ReductionKind::Sum>};
const Callable kDummyProd{
    Signature("prod($self)", "DummyIndexedVar.prod()", KX_DUMMY_REDUCE_DOC("ProdOp", "prod")),
    dummy_reduce<ReductionKind::Prod>};

// ---- unary functions and min/max ----------------------------------------------------------------

template <UnaryKind K>
Result<Ref> unary_body(PyObject*, const BoundArgs& args) {
  KX_TRY_ASSIGN(operand, args.read("operand", to_expression));
  KX_TRY_ASSIGN(result, unary(K, operand));
  return wrap(std::move(result));
}

#define KX_UNARY(var, name, Kind, Class, what)                                               \
  const Callable var{Signature(name "(operand)", name "()",                                  \
                               what " of `operand`, as a " Class ".\n\n"                     \
                                    "Parameters\n----------\n"                               \
                                    "operand : int, float or scalar expression\n"            \
                                    "    An expression without decision variables.\n\n"      \
                                    "Returns\n-------\n" Class "\n\n"                        \
                                    "Raises\n------\n"                                       \
                                    "TypeError\n    If `operand` is no scalar expression.\n" \
                                    "korvex.ModelingError\n"                                 \
                                    "    If `operand` contains a decision variable."),       \
                     unary_body<UnaryKind::Kind>};                                           \
  KX_REGISTER_FUNCTION(var)

KX_UNARY(kAbs, "abs", Abs, "AbsOp", "The absolute value");
KX_UNARY(kCeil, "ceil", Ceil, "CeilOp", "The smallest integer not below the value");
KX_UNARY(kFloor, "floor", Floor, "FloorOp", "The largest integer not above the value");
KX_UNARY(kLog2, "log2", Log2, "Log2Op", "The base-2 logarithm");
KX_UNARY(kLog10, "log10", Log10, "Log10Op", "The base-10 logarithm");
KX_UNARY(kLn, "ln", Ln, "LnOp", "The natural logarithm");

template <CommutativeKind K>
Result<Ref> min_max_body(PyObject*, const BoundArgs& args) {
  std::vector<Expr> terms;
  terms.reserve(static_cast<size_t>(args.varargs_count()));
  for (Py_ssize_t k = 0; k < args.varargs_count(); ++k) {
    KX_TRY_ASSIGN(term, argument("operands", to_expression(args.varargs()[k])));
    terms.push_back(std::move(term));
  }
  KX_TRY_ASSIGN(result, min_max(K, std::move(terms)));
  return wrap(std::move(result));
}

#define KX_MIN_MAX_DOC(Class, what)                               \
  "A " Class " of the operands, in call order: " what             \
  ".\n\n"                                                         \
  "Parameters\n----------\n"                                      \
  "*operands : int, float or scalar expression\n"                 \
  "    The expressions compared, without decision variables.\n\n" \
  "Returns\n-------\n" Class                                      \
  "\n\n"                                                          \
  "Raises\n------\n"                                              \
  "TypeError\n    If an operand is no scalar expression.\n"       \
  "korvex.ModelingError\n    If an operand contains a decision variable."

const Callable kMin{
    Signature("min(*operands)", "min()", KX_MIN_MAX_DOC("MinOp", "the smallest of their values")),
    min_max_body<CommutativeKind::Min>};
const Callable kMax{
    Signature("max(*operands)", "max()", KX_MIN_MAX_DOC("MaxOp", "the largest of their values")),
    min_max_body<CommutativeKind::Max>};
KX_REGISTER_FUNCTION(kMin);
KX_REGISTER_FUNCTION(kMax);

}  // namespace

void add_subscript_slot(TypeBuilder& builder, ExprClass c) {
  builder.slot(Py_mp_subscript,
               reinterpret_cast<void*>(is_variable(c) ? variable_subscript : array_subscript));
}

PyTypeObject* dummy_indexed_var_type() {
  static PyTypeObject* type =
      wrapper_type<DummyIndexed>("DummyIndexedVar",
                                 "A decision variable sliced with `:`, such as x[:, j] or "
                                 "x[1:, :]; it is no expression until reduced with sum() or "
                                 "prod(). The class has no constructor.")
          .method(method_def<kDummySum>())
          .method(method_def<kDummyProd>())
          .build();
  return type;
}
KX_REGISTER_CLASS("DummyIndexedVar", dummy_indexed_var_type);

}  // namespace korvex::py
