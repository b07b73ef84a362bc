// The module functions of one operand and of several: abs, ceil, floor, log2, log10, ln, min
// and max.
#include "korvex/core/expression/arithmetic.hpp"
#include "korvex/python/expression/convert.hpp"

namespace korvex::py {
namespace {

// One body serves all six unary functions, with the kind fixed by the template argument. `operand`
// goes through to_expression, so 2.5 becomes a NumberLit before `unary` builds the node. An error
// from either step is returned as it is.
template <UnaryKind K>
Result<Ref> unary_body(PyObject*, const BoundArgs& args) {
  KX_TRY_ASSIGN(operand, args.read("operand", to_expression));
  KX_TRY_ASSIGN(result, unary(K, operand));
  return wrap(std::move(result));
}

// The docstring of a function that builds `Class` from `parameter`, operands that `subject`
// names in the Raises section.
#define KX_FUNCTION_DOC(summary, parameter, described, Class, subject) \
  summary                                                              \
      "\n\n"                                                           \
      "Parameters\n----------\n" parameter                             \
      " : int, float or scalar expression\n"                           \
      "    " described                                                 \
      "\n\n"                                                           \
      "Returns\n-------\n" Class                                       \
      "\n\n"                                                           \
      "Raises\n------\n"                                               \
      "TypeError\n    If " subject                                     \
      " is no scalar expression.\n"                                    \
      "korvex.ModelingError\n    If " subject " contains a decision variable."

// Defines the Callable `var` and registers it. For kCeil the signature is ceil(operand), and the
// docstring begins "The smallest integer not below the value of `operand`, as a CeilOp."
#define KX_UNARY(var, name, Kind, Class, what)                                                     \
  const Callable var{                                                                              \
      Signature(name "(operand)", name "()",                                                       \
                KX_FUNCTION_DOC(what " of `operand`, as a " Class ".", "operand",                  \
                                "An expression without decision variables.", Class, "`operand`")), \
      unary_body<UnaryKind::Kind>};                                                                \
  KX_REGISTER_FUNCTION(var)

KX_UNARY(kAbs, "abs", Abs, "AbsOp", "The absolute value");
KX_UNARY(kCeil, "ceil", Ceil, "CeilOp", "The smallest integer not below the value");
KX_UNARY(kFloor, "floor", Floor, "FloorOp", "The largest integer not above the value");
KX_UNARY(kLog2, "log2", Log2, "Log2Op", "The base-2 logarithm");
KX_UNARY(kLog10, "log10", Log10, "Log10Op", "The base-10 logarithm");
KX_UNARY(kLn, "ln", Ln, "LnOp", "The natural logarithm");

// Each positional argument becomes one term, in call order. The first one that is no scalar
// expression stops the call, with its error tagged as coming from `operands`.
template <CommutativeKind K>
Result<Ref> min_max_body(PyObject*, const BoundArgs& args) {
  std::vector<Expr> terms;
  terms.reserve(static_cast<size_t>(args.varargs_count()));
  for (Py_ssize_t k = 0; k < args.varargs_count(); ++k) {
    KX_TRY_ASSIGN(term, argument("operands", to_expression(args.varargs()[k])));
    terms.push_back(std::move(term));
  }
  // min and max share this body and differ only in K.
  KX_TRY_ASSIGN(result, min_max(K, std::move(terms)));
  return wrap(std::move(result));
}

// Fills KX_FUNCTION_DOC for min and max: it names the variadic parameter and uses "an operand" as
// the subject of the Raises lines.
#define KX_MIN_MAX_DOC(Class, what)                                                     \
  KX_FUNCTION_DOC("A " Class " of the operands, in call order: " what ".", "*operands", \
                  "The expressions compared, without decision variables.", Class, "an operand")

const Callable kMin{
    Signature("min(*operands)", "min()", KX_MIN_MAX_DOC("MinOp", "the smallest of their values")),
    min_max_body<CommutativeKind::Min>};
const Callable kMax{
    Signature("max(*operands)", "max()", KX_MIN_MAX_DOC("MaxOp", "the largest of their values")),
    min_max_body<CommutativeKind::Max>};
KX_REGISTER_FUNCTION(kMin);
KX_REGISTER_FUNCTION(kMax);

}  // namespace
}  // namespace korvex::py
