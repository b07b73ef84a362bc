// extract_variables and extract_nodes.
#include "korvex/core/analysis/extract.hpp"

#include <array>

#include "korvex/python/analysis/qualname.hpp"
#include "korvex/python/expression/convert.hpp"
#include "korvex/python/model/model.hpp"

namespace korvex::py {
namespace {

// The TypeError for an obj that fits no kind. The type is named by its __qualname__, or by
// type_name when that cannot be read; an interrupt met while reading the name is returned instead.
Error unsupported(PyObject* object) {
  KX_TRY_ASSIGN(name, qualname_of(Py_TYPE(object), type_name(object)));
  return type_error("the type of obj (= " + name + ") is unsupported");
}

// A failed reading of one kind falls through to the next; only an ordinary exception may be
// swallowed on the way.
Result<void> fall_through(const Error& error) {
  // An error that set no Python exception needs no clearing and falls through at once; a set
  // exception that is not ordinary is returned, so no further kind is tried.
  if (error.kind == ErrorKind::PythonSet && !clear_if_ordinary()) return python_error();
  return {};
}

// `obj` read as the first kind that fits: expression, condition, Problem, Constraint,
// CustomPenaltyTerm, forall list.
Result<Target> read_target(PyObject* object) {
  // Expression is tried first, so numbers and scalar expression objects are read as expressions
  // before any other kind.
  auto expr = to_expression(object);
  if (expr) return Target(std::move(expr).value());
  KX_TRY(fall_through(expr.error()));
  if (const Cond* cond = cond_of(object)) return Target(*cond);
  // Model containers are matched by exact type, so a subclass of Problem, Constraint or
  // CustomPenaltyTerm goes on to the forall reading and then to the TypeError.
  if (Py_TYPE(object) == problem_type()) return Target(&value_of<Problem>(object));
  if (Py_TYPE(object) == constraint_type()) return Target(value_of<ConstraintPtr>(object));
  if (Py_TYPE(object) == custom_penalty_term_type()) {
    return Target(value_of<PenaltyPtr>(object));
  }
  if (object != Py_None) {  // None means "no forall list" elsewhere, but is none here
    auto forall = read_forall(object);
    if (forall) return Target(std::move(forall).value());
    KX_TRY(fall_through(forall.error()));
  }
  return unsupported(object);
}

Result<Ref> extract_variables_body(PyObject*, const BoundArgs& args) {
  KX_TRY_ASSIGN(target, read_target(args["obj"]));
  return wrap_list(extract_variables(target));
}

// The classes asked for, as the expression and condition classes they name; any other class is
// accepted and matches nothing.
struct ClassSet {
  // One flag per enum value, indexed by class number; class_of of a node gives the index used in
  // extract_nodes_body.
  std::array<bool, static_cast<size_t>(ExprClass::Count)> expr{};
  std::array<bool, static_cast<size_t>(CondClass::Count)> cond{};

  // A type is compared by identity with every expression and condition class, so a subclass or an
  // unrelated type sets no flag, and a repeated type just sets the same flag again.
  void add(PyObject* type) {
    for (size_t c = 0; c < expr.size(); ++c) {
      if (type == reinterpret_cast<PyObject*>(expr_type(static_cast<ExprClass>(c)))) expr[c] = true;
    }
    for (size_t c = 0; c < cond.size(); ++c) {
      if (type == reinterpret_cast<PyObject*>(cond_type(static_cast<CondClass>(c)))) cond[c] = true;
    }
  }
};

Result<ClassSet> read_classes(PyObject* object) {
  ClassSet classes;
  // A single type is taken as is; an empty tuple gives a set that matches nothing.
  if (PyType_Check(object)) {
    classes.add(object);
    return classes;
  }
  if (!PyTuple_Check(object)) {
    KX_TRY_ASSIGN(name, qualname_of(Py_TYPE(object), type_name(object)));
    return type_error(
        "2nd arg of extract_node() must be a type or tuple of types, but the given "
        "type is " +
        name);
  }
  // The first entry that is not a type stops the read with a TypeError, so a nested tuple is
  // rejected rather than searched.
  for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(object); ++k) {
    PyObject* entry = PyTuple_GET_ITEM(object, k);
    if (!PyType_Check(entry)) {
      KX_TRY_ASSIGN(name, qualname_of(Py_TYPE(entry), "unknown type"));
      return type_error("the type of obj (= " + name + ") is unsupported");
    }
    classes.add(entry);
  }
  return classes;
}

Result<Ref> extract_nodes_body(PyObject*, const BoundArgs& args) {
  // Classes are read before obj, so a bad class_or_tuple is reported even when obj is also
  // unsupported.
  KX_TRY_ASSIGN(classes, args.read("class_or_tuple", read_classes));
  KX_TRY_ASSIGN(target, read_target(args["obj"]));
  // The lambdas capture classes by reference, and the filter is used only inside the extract_nodes
  // call below, while classes is alive.
  NodeFilter filter{
      [&](const Node& node) { return classes.expr[static_cast<size_t>(class_of(node))]; },
      [&](const CondNode& node) { return classes.cond[static_cast<size_t>(class_of(node))]; }};
  // No Python list holds more items than this.
  constexpr uint64_t kMaxItems = static_cast<uint64_t>(PY_SSIZE_T_MAX) / sizeof(PyObject*);
  std::optional<std::vector<Match>> matches = extract_nodes(target, filter, kMaxItems);
  // An empty result is reported as the limit being passed: shared subtrees appear in the pre-order
  // listing once per occurrence, so the count can outgrow the distinct nodes walked.
  if (!matches) {
    return set_error(PyExc_MemoryError,
                     "extract_nodes() found more nodes than a list can hold: the value shares "
                     "subtrees that are met too many times");
  }
  Ref out = Ref::steal(PyList_New(static_cast<Py_ssize_t>(matches->size())));
  if (!out) return python_error();
  for (size_t k = 0; k < matches->size(); ++k) {
    Match& m = (*matches)[k];
    // Each match carries either an expression or a condition; the one it holds is moved into a new
    // Python object.
    KX_TRY_ASSIGN(item, m.expr ? wrap(std::move(m.expr)) : wrap(std::move(m.cond)));
    PyList_SET_ITEM(out.get(), static_cast<Py_ssize_t>(k), item.release());
  }
  return out;
}

const Callable kExtractVariables{
    Signature(
        "extract_variables(obj)", "extract_variables()",
        "The variables that `obj` uses: its placeholders, elements, decision variables and "
        "array lengths, each listed once (structurally equal ones count as one) in the order "
        "of first appearance.\n\n"
        "`obj` is an expression (numbers included), a condition, a Problem, a Constraint, a "
        "CustomPenaltyTerm or a forall list. An element brings the set it runs over, a "
        "decision variable its shape (not its bounds), a reduction its index and condition; a "
        "problem lists its objective, then its constraints and custom penalty terms by name.\n\n"
        "    extract_variables(sum(i, x[i]))  # [i, n, x]  (i an element of n)\n\n"
        "Parameters\n----------\n"
        "obj : expression, condition, Problem, Constraint, CustomPenaltyTerm or forall list\n"
        "    What to search.\n\n"
        "Returns\n-------\nlist\n"
        "    Placeholder, Element, ArrayLength and decision-variable objects.\n\n"
        "Raises\n------\n"
        "TypeError\n    If `obj` is none of these."),
    extract_variables_body};

// The docstring's match rules follow ClassSet: classes are compared by exact identity, and the
// filter sees only expression and condition nodes, so the model containers never match.
const Callable kExtractNodes{
    Signature("extract_nodes(obj, class_or_tuple)", "extract_nodes()",
              "Every node of `obj` whose class is `class_or_tuple` (one class, or a tuple of "
              "classes), in pre-order and with repetitions: a node that occurs twice is listed "
              "twice. Class identity is exact: a subclass matches nothing. `obj` is read as by "
              "extract_variables; the model containers themselves never match.\n\n"
              "    extract_nodes(a * x + b * y + 123, (BinaryVar, Placeholder))  # [a, x, b, y]\n\n"
              "A value that shares subtrees is walked once per distinct node.\n\n"
              "Parameters\n----------\n"
              "obj : expression, condition, Problem, Constraint, CustomPenaltyTerm or forall list\n"
              "    What to search.\n"
              "class_or_tuple : type or tuple of types\n    The classes of the nodes to list.\n\n"
              "Returns\n-------\nlist\n    The matching nodes, as new objects.\n\n"
              "Raises\n------\n"
              "TypeError\n"
              "    If `obj` is none of these, or `class_or_tuple` is neither a type nor a tuple of "
              "types.\n"
              "MemoryError\n    If the result is longer than a list can hold."),
    extract_nodes_body};

KX_REGISTER_FUNCTION(kExtractNodes);
KX_REGISTER_FUNCTION(kExtractVariables);

}  // namespace
}  // namespace korvex::py
