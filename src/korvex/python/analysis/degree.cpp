// is_linear, is_quadratic, is_higher_order and is_dynamic_degree.
#include "korvex/core/analysis/degree.hpp"

#include "korvex/python/expression/convert.hpp"

namespace korvex::py {
namespace {

// Turns one predicate on Degree into a Python function body. The argument "expr" is read as an
// expression, and a failed reading returns its error. Its degree is then computed by degree_of,
// and the predicate's answer is returned as a Python bool.
template <bool (*Test)(const Degree&)>
Result<Ref> degree_test(PyObject*, const BoundArgs& args) {
  KX_TRY_ASSIGN(expr, args.read("expr", to_expression));
  return boolean(Test(degree_of(expr)));
}

// These are plain functions so each can be a template argument of degree_test, giving one
// instantiation per test with no stored function pointer.
bool linear(const Degree& d) { return d.is_linear(); }
bool quadratic(const Degree& d) { return d.is_quadratic(); }
bool higher_order(const Degree& d) { return d.is_higher_order(); }
// This is the only test that reads Degree's dynamic field directly rather than through a method.
bool dynamic(const Degree& d) { return d.dynamic; }

// The four degree tests share their parameters and errors.
#define KX_DEGREE_SECTIONS                                                      \
  "\n\nParameters\n----------\n"                                                \
  "expr : int, float or scalar expression\n    The expression to classify.\n\n" \
  "Returns\n-------\nbool\n\n"                                                  \
  "Raises\n------\n"                                                            \
  "TypeError\n    If `expr` is no scalar expression (a condition is none)."

// The compiler joins each docstring literal with KX_DEGREE_SECTIONS, so all four functions end in
// the same Parameters, Returns and Raises sections.
const Callable kIsLinear{
    Signature("is_linear(expr)", "is_linear()",
              "True when the expression's degree in the decision variables is exactly 1 and does "
              "not depend on instance data. An expression without decision variables (degree 0) "
              "is not linear.\n\n"
              "    is_linear(x + 1)  # True\n"
              "    is_linear(x * y)  # False" KX_DEGREE_SECTIONS),
    degree_test<linear>};
const Callable kIsQuadratic{
    Signature("is_quadratic(expr)", "is_quadratic()",
              "True when the expression's degree in the decision variables is exactly 2 and does "
              "not depend on instance data. The degree is the largest met anywhere in the "
              "expression, so (x * y) ** 0.5 counts as quadratic.\n\n"
              "    is_quadratic(x * y + z)  # True" KX_DEGREE_SECTIONS),
    degree_test<quadratic>};
const Callable kIsHigherOrder{
    Signature("is_higher_order(expr)", "is_higher_order()",
              "True when the expression's degree in the decision variables is greater than 2 "
              "and does not depend on instance data; a product over a literal range counts its "
              "factors.\n\n"
              "    is_higher_order(x * y * z)  # True" KX_DEGREE_SECTIONS),
    degree_test<higher_order>};
const Callable kIsDynamicDegree{
    Signature("is_dynamic_degree(expr)", "is_dynamic_degree()",
              "True when the expression's degree depends on instance data: a power whose "
              "exponent is not a number, or a product over a set that is not a literal "
              "range.\n\n"
              "    is_dynamic_degree(x ** N)  # True" KX_DEGREE_SECTIONS),
    degree_test<dynamic>};

// Registers the four callables, each pairing its signature with its own instantiation of
// degree_test.
KX_REGISTER_FUNCTION(kIsLinear);
KX_REGISTER_FUNCTION(kIsQuadratic);
KX_REGISTER_FUNCTION(kIsHigherOrder);
KX_REGISTER_FUNCTION(kIsDynamicDegree);

}  // namespace
}  // namespace korvex::py
