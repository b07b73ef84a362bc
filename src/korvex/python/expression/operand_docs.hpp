// The docstrings of the operand classes (operands.cpp builds the classes); kept apart since
// they are most of the text of the classes and none of their behaviour.
#pragma once

namespace korvex::py::operand_docs {

// Shared by the name properties of Placeholder, Element and the decision variable classes in
// operands.cpp.
constexpr const char* kNameDoc = "The name, a str.";
// Used by Placeholder's ndim property; Element, the variables and Subscript carry their own ndim
// text.
constexpr const char* kNdimDoc = "The number of axes: 0 for a scalar.";
// Shared by the description properties of the operand classes that have one.
constexpr const char* kDescriptionDoc = "The description, a str, or None.";
// The shape docstring of Placeholder and Element; the variables and Subscript have their own.
constexpr const char* kArrayShapeDoc =
    "The length of each axis: a tuple of `ndim` ArrayLength objects (empty for a scalar).";

// Expands to the numpydoc entries for latex and description, ending in a newline. Callers add one
// more "\n" to close the Parameters section.
#define KX_TEXT_PARAMETERS(what)                                        \
  "latex : str, optional\n    The LaTeX text shown for the " what       \
  " instead of its "                                                    \
  "name.\n"                                                             \
  "description : str, optional\n    A description, kept with the " what \
  " (structural "                                                       \
  "equality ignores it).\n"

// The int range stated here follows to_numeric_value: an int that PyLong_AsLongLong rejects is
// read again by PyFloat_AsDouble.
constexpr const char* kNumberLitDoc =
    "A constant number: an integer (signed 64 bits) or a float. Operators turn the Python "
    "numbers they meet into number literals, so there is rarely a need to build one.\n\n"
    "Parameters\n----------\n"
    "value : int or float\n"
    "    The number; an int beyond the signed 64-bit range is kept as the nearest float.\n\n"
    "Raises\n------\n"
    "TypeError\n    If `value` is neither an integer nor a float.";

// The OverflowError covers two cases: a negative ndim, refused by to_u64, and an ndim above
// PY_SSIZE_T_MAX, refused by placeholder_new.
constexpr const char* kPlaceholderDoc =
    "A named symbol for instance data supplied when the problem is solved: a number, or an "
    "array with `ndim` axes.\n\n"
    "    N = Placeholder(\"N\")\n"
    "    cost = Placeholder(\"cost\", ndim=2)  # cost[i, j] is a scalar expression\n\n"
    "Parameters\n----------\n"
    "name : str\n    The name the instance data is supplied under.\n"
    "ndim : int, default 0\n    The number of axes: 0 for a number.\n"
    KX_TEXT_PARAMETERS("placeholder") "\n"
    "Raises\n------\n"
    "TypeError\n    If an argument has the wrong type.\n"
    "OverflowError\n    If `ndim` is negative or too large.";

// The three examples follow the readings in to_belong_to: an int or scalar expression, a two-item
// tuple, and an array whose first axis is taken.
constexpr const char* kElementDoc =
    "A named index that runs over a set: a range of numbers, or the first axis of an array.\n\n"
    "    i = Element(\"i\", N)       # 0, 1, ..., N - 1\n"
    "    j = Element(\"j\", (1, N))  # 1, ..., N - 1\n"
    "    e = Element(\"e\", edges)   # the rows of a 2-dimensional placeholder: e[0], e[1]\n\n"
    "Parameters\n----------\n"
    "name : str\n    The name.\n"
    "belong_to : int, tuple, expression, Placeholder, Element or Subscript\n"
    "    The set. An int or a scalar expression `n` is the range 0 <= i < n, a (start, end) "
    "tuple the range start <= i < end; an array (a placeholder, element or subscript with "
    "ndim >= 1) makes the element run along its first axis, with one axis less itself.\n"
    KX_TEXT_PARAMETERS("element") "\n"
    "Raises\n------\n"
    "TypeError\n"
    "    If `belong_to` is none of the above, or another argument has the wrong type.\n"
    "ValueError\n    If a range's start and end are numbers and start is not below end.\n"
    "korvex.ModelingError\n    If a range's start or end contains a decision variable.";

// `what` must end in a full stop, because the shape sentence follows it directly. An empty
// `bound_parameters` and `bound_raises` leave the bound entries out.
#define KX_VAR_DOC(what, bound_parameters, bound_raises) \
  what " With a `shape`, an array of them: subscript it (x[i, j]) or slice it and reduce "      \
       "(x[i, :].sum()).\n\n"                                                                   \
  "Parameters\n----------\n"                                                                    \
  "name : str\n    The name.\n"                                                                 \
  "shape : sequence of int or scalar expression, optional\n"                                    \
  "    The length of each axis; none (the default) for a single variable.\n" bound_parameters \
  KX_TEXT_PARAMETERS("variable") "\n"                                                           \
  "Raises\n------\n"                                                                            \
  "TypeError\n    If an argument has the wrong type.\n" bound_raises

// Inserted between the shape entry and the text parameters, matching the order of the
// constructor's signature.
#define KX_BOUND_PARAMETERS                                                                   \
  "lower_bound, upper_bound : number, scalar expression, Placeholder or Subscript\n"          \
  "    The bounds, required: a number or a scalar expression for every variable of the "      \
  "array, or a placeholder (or subscripted placeholder) with the variable's number of axes, " \
  "one bound per variable.\n"
// The two cases match the two ModelingErrors returned by to_bound.
#define KX_BOUND_RAISES                                                                          \
  "korvex.ModelingError\n"                                                                       \
  "    If a bound is no scalar expression and no (subscripted) placeholder, or has a number of " \
  "axes other than 0 and the variable's."

// Indexed by a class's position in the variable group, so the order must stay Binary, Integer,
// Continuous, SemiInteger, SemiContinuous, as in the constructor tables of build_operand_type.
// Only the count is checked at compile time. BinaryVar alone takes no bounds.
constexpr const char* kVarDocs[] = {
    KX_VAR_DOC("A binary decision variable, 0 or 1, chosen by the solver.", "", ""),
    KX_VAR_DOC("An integer decision variable between two bounds, chosen by the solver.",
               KX_BOUND_PARAMETERS, KX_BOUND_RAISES),
    KX_VAR_DOC("A continuous decision variable between two bounds, chosen by the solver.",
               KX_BOUND_PARAMETERS, KX_BOUND_RAISES),
    KX_VAR_DOC("A semi-integer decision variable, chosen by the solver: 0, or an integer "
               "between two bounds.",
               KX_BOUND_PARAMETERS, KX_BOUND_RAISES),
    KX_VAR_DOC("A semi-continuous decision variable, chosen by the solver: 0, or a number "
               "between two bounds.",
               KX_BOUND_PARAMETERS, KX_BOUND_RAISES),
};

// A Subscript is built only by [] on another object, so unlike the other operand docs this one has
// no Parameters section.
constexpr const char* kSubscriptDoc =
    "A subscripted array such as a[i] or x[i, j], built by indexing a placeholder, an element, "
    "a subscript or a decision variable: a scalar expression once every axis has a subscript, "
    "otherwise an array of the axes left. The class has no constructor.";

// The two axis errors come from different steps: to_u64 raises the OverflowError for a negative
// axis before make_array_length sees the axis.
constexpr const char* kArrayLengthDoc =
    "The length of one axis of an array, a scalar expression; `len_at` and `shape` give it "
    "too.\n\n"
    "Parameters\n----------\n"
    "array : Placeholder, Element or Subscript\n"
    "    The array (ndim >= 1); a subscript must not be of a decision variable.\n"
    "axis : int\n    The axis to measure, below the array's ndim.\n"
    KX_TEXT_PARAMETERS("length") "\n"
    "Raises\n------\n"
    "TypeError\n    If `array` is no such array, or another argument has the wrong type.\n"
    "korvex.ModelingError\n    If `axis` is not below the array's ndim.\n"
    "OverflowError\n    If `axis` is negative.";

}  // namespace korvex::py::operand_docs
