// is_same: structural identity of two objects read as the same kind.
#include "korvex/core/expression/equality.hpp"
#include "korvex/python/analysis/qualname.hpp"
#include "korvex/python/expression/convert.hpp"
#include "korvex/python/model/model.hpp"

namespace korvex::py {
namespace {

// The array kinds read by class alone: both objects must be of one of these classes.
bool same_array_class(PyObject* src, PyObject* dst) {
  if (Py_TYPE(src) != Py_TYPE(dst)) return false;
  const Expr* e = expr_of(src);
  return e != nullptr && may_be_array(class_of(**e));
}

// Both objects read by `read`, and whether the two values are equal; nullopt when either does
// not fit. A failed reading falls through to the next kind, swallowing only an ordinary error.
template <class Read>
Result<std::optional<bool>> both_as(PyObject* src, PyObject* dst, Read read) {
  std::optional<bool> same;
  if (auto a = read(src)) {
    if (auto b = read(dst)) same = equal(*a, *b);
  }
  if (!clear_if_ordinary()) return python_error();
  return same;
}

Result<Ref> is_same_body(PyObject*, const BoundArgs& args) {
  PyObject* src = args["src"];
  PyObject* dst = args["dst"];
  // Problem, Constraint and CustomPenaltyTerm, each only against its own class.
  std::optional<bool> same = model_is_same(src, dst);
  if (!same) {
    KX_TRY_ASSIGN(expressions, both_as(src, dst, to_expression));
    same = expressions;
  }
  if (!same) {
    KX_TRY_ASSIGN(conditions, both_as(src, dst, to_conditional_expr));
    same = conditions;
  }
  // Arrays and ranges: both of one class. Scalar objects of these classes met as expressions
  // above already.
  if (!same && same_array_class(src, dst)) same = equal(value_of<Expr>(src), value_of<Expr>(dst));
  if (!same && Py_TYPE(src) == range_type() && Py_TYPE(dst) == range_type()) {
    same = equal(value_of<Range>(src), value_of<Range>(dst));
  }
  if (!same) {
    KX_TRY_ASSIGN(src_name, qualname_of(Py_TYPE(src), type_name(src)));
    KX_TRY_ASSIGN(dst_name, qualname_of(Py_TYPE(dst), type_name(dst)));
    return type_error("the type of src (= " + src_name + ") is different from the type of dst (= " +
                      dst_name + "), or one of them is unsupported type");
  }
  return Ref::borrow(*same ? Py_True : Py_False);
}

const Callable kIsSame{
    Signature("is_same(src, dst)", "is_same()",
              "True when the two objects describe the same model element: structural equality, "
              "where descriptions never count and LaTeX texts only on "
              "subscripts.\n\n"
              "Both arguments are read as the same kind, the first of: "
              "Problem, Constraint, CustomPenaltyTerm, expression (numbers "
              "included), condition, then Placeholder, Element, Range, each "
              "decision-variable class and Subscript of any ndim, each only "
              "against its own class. Two objects that fit no common kind "
              "raise TypeError.\n\n"
              "    is_same(1, 1.0)  # True\n"
              "    is_same(x + y, y + x)  # False\n\n"
              "Parameters\n----------\n"
              "src, dst : model objects, expressions or numbers\n    The two objects.\n\n"
              "Returns\n-------\nbool\n\n"
              "Raises\n------\n"
              "TypeError\n    If the two objects fit no common kind."),
    is_same_body};
KX_REGISTER_FUNCTION(kIsSame);

}  // namespace
}  // namespace korvex::py
