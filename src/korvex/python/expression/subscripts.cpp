// Subscripts and slices ([...]) of placeholders, elements, subscripts and decision variables;
// a decision variable sliced with `:` becomes a DummyIndexedVar (reductions.cpp reduces it).
#include "korvex/core/expression/operand.hpp"
#include "korvex/core/print/printer.hpp"
#include "korvex/python/expression/convert.hpp"

namespace korvex::py {
namespace {

// An error of kind Modeling is turned by set_error into the given Python exception type, its
// message prefixed with "ModelingError: "; an error of any other kind is returned as it is.
Error wrapped_modeling(PyObject* type, const Error& error) {
  if (error.kind != ErrorKind::Modeling) return error;
  return set_error(type, "ModelingError: " + error.message);
}

// A single expression becomes a one-item list, so x[i] and x[i, j] reach make_subscript the same
// way; when that conversion fails, KX_FALL_THROUGH runs and the index is read as a list of
// expressions instead.
Result<std::vector<Expr>> subscript_list(PyObject* index) {
  if (auto one = to_expression(index)) return std::vector<Expr>{std::move(one).value()};
  KX_FALL_THROUGH();
  return to_expression_list(index);
}

// [...] on placeholders, elements and subscripts: rule failures are reported wrapped.
PyObject* array_subscript(PyObject* self, PyObject* index) {
  return guard([&]() -> Result<Ref> {
    const Expr& variable = value_of<Expr>(self);
    // A zero-dimensional operand raises TypeError before the index is converted, while a modeling
    // failure of make_subscript below becomes IndexError.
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
  // Null for an expression position; for a slice position expr stays empty and the slice object is
  // borrowed, from the index itself or from the tuple the caller keeps.
  PyObject* slice = nullptr;
};

using Positions = std::optional<std::vector<Position>>;

// The four index forms of a decision variable, tried in order; nullopt when none applies.
Result<Positions> variable_positions(PyObject* index, Ref& keep) {
  // Worked forms: x[i] gives one expression position, x[:] one slice position, and x[i, :] two
  // positions; an empty tuple gives an empty list rather than nullopt.
  if (auto one = to_expression(index)) return Positions{{{std::move(one).value()}}};
  KX_FALL_THROUGH();
  if (PySlice_Check(index)) return Positions{{{nullptr, index}}};
  // A str is a sequence but is never read as one, so x['ab'] matches no index form.
  if (PyUnicode_Check(index) || !PySequence_Check(index)) return Positions();
  // A tuple copy owns its items, which stay alive while later items run Python code.
  keep = Ref::steal(PySequence_Tuple(index));
  // A sequence that cannot be copied into a tuple counts as matching no index form, not as an
  // error of this call.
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
      // One item that is neither a slice nor an expression rejects the whole index.
      KX_FALL_THROUGH();
      return Positions();
    }
  }
  return Positions(std::move(positions));
}

// Each expression position is kept as a subscript; each slice becomes a new element ranging from
// its start (0 when omitted) to its stop (the axis's shape expression when omitted), used both as
// that axis's subscript and as a dummy index. For x[:, 2] on a two-axis x, subscripts are
// [__dummy_x_0, 2] and dummy_indices is [__dummy_x_0], that element ranging from 0 to the first
// shape expression.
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
    // A failed attribute lookup is returned as the pending Python error.
    if (!start || !stop || !step) return python_error();
    if (step.get() != Py_None) {
      // The step is converted only to print it in the message; if it cannot be converted, that
      // conversion error is returned instead.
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
  // Checked only once the dummy elements are in place, since they take part in the list as
  // subscripts.
  KX_TRY(check_subscript_list(dummy.subscripts));
  return py::wrap<DummyIndexed>(dummy_indexed_var_type(), std::move(dummy));
}

PyObject* variable_subscript(PyObject* self, PyObject* index) {
  return guard([&]() -> Result<Ref> {
    const Expr& variable = value_of<Expr>(self);
    // Declared before positions so that the tuple owning any borrowed slice stays alive until the
    // call returns.
    Ref keep;
    KX_TRY_ASSIGN(positions, variable_positions(index, keep));
    if (!positions) {
      // Formatted by the interpreter, so a repr that UTF-8 cannot hold still makes the message.
      PyErr_Format(PyExc_IndexError, "Invalid index: %R", index);
      return python_error();
    }
    bool sliced = false;
    // Any slice, at any position, sends the whole index to sliced_variable; an open slice on a
    // zero-dimensional variable is then reported there as too many subscripts.
    for (const Position& p : *positions) sliced = sliced || p.slice != nullptr;
    if (sliced) return sliced_variable(variable, std::move(*positions));
    // Without slices, a zero-dimensional variable is rejected through modeling_error before the
    // subscripts are checked.
    if (ndim_of(*variable) == 0) return modeling_error(not_subscriptable_message(variable));
    std::vector<Expr> subscripts;
    for (Position& p : *positions) subscripts.push_back(std::move(p.expr));
    KX_TRY(check_subscript_list(subscripts));
    KX_TRY_ASSIGN(result, make_subscript(variable, std::move(subscripts)));
    return wrap(std::move(result));
  });
}

}  // namespace

void add_subscript_slot(TypeBuilder& builder, ExprClass c) {
  // Decision variable classes get the handler that also accepts slices; every other class gets
  // array_subscript.
  builder.slot(Py_mp_subscript,
               reinterpret_cast<void*>(is_variable(c) ? variable_subscript : array_subscript));
}
}  // namespace korvex::py
