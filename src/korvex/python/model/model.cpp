/*
 * Defines the Python classes of a model: Constraint, CustomPenaltyTerm, Problem and the
 * ConstraintSense and ProblemSense enums. Each class wraps a core value. Its constructor reads
 * arguments through BoundArgs and builds the value with a core make_ function, and its properties
 * turn fields back into Python objects on each access. A type object is built on the first call of
 * its getter and kept in a function-local static, and static registration hands all five classes
 * to the module. wrap_model_value and model_is_same let other code wrap deserialised values and
 * compare model objects.
 */
#include "korvex/python/model/model.hpp"

#include "korvex/core/expression/equality.hpp"
#include "korvex/core/expression/overloaded.hpp"
#include "korvex/core/print/latex.hpp"
#include "korvex/python/expression/convert.hpp"
#include "korvex/python/host/enum.hpp"

namespace korvex::py {
namespace {

// Index k names the member with number k; constraint_sense passes static_cast<int> of the core
// sense, so this order follows the numbering of ConstraintSense.
constexpr const char* kConstraintSenseNames[] = {"EQUAL", "LESS_THAN_EQUAL", "GREATER_THAN_EQUAL"};
const EnumSpec kConstraintSense{"ConstraintSense",
                                "The sense of a constraint: EQUAL (0), LESS_THAN_EQUAL (1) or "
                                "GREATER_THAN_EQUAL (2).\n\n"
                                "The members are class attributes; int() gives their number, "
                                "and == compares with a member or an int. The class has no "
                                "constructor.",
                                kConstraintSenseNames, 3};
// The same scheme: problem_new casts a member number straight to ProblemSense, and 0 (MINIMIZE) is
// the default.
constexpr const char* kProblemSenseNames[] = {"MINIMIZE", "MAXIMIZE"};
const EnumSpec kProblemSense{"ProblemSense",
                             "The optimisation sense of a problem: MINIMIZE (0) or MAXIMIZE "
                             "(1).\n\n"
                             "The members are class attributes; int() gives their number, and "
                             "== compares with a member or an int. The class has no "
                             "constructor.",
                             kProblemSenseNames, 2};

PyTypeObject* constraint_sense_type() { return enum_type(kConstraintSense); }
PyTypeObject* problem_sense_type() { return enum_type(kProblemSense); }

// ---- forall lists -------------------------------------------------------------------------------

std::optional<ForallItem> read_item(PyObject* object) {
  // A bare Element expression is an item without a condition.
  if (const Expr* e = expr_of(object); e != nullptr && (*e)->kind() == ExprKind::Element) {
    return ForallItem{*e, nullptr};
  }
  // Anything else must be a 2-tuple of an Element and None or a condition; otherwise nullopt comes
  // back with no exception set, so read_forall can try another reading.
  if (!PyTuple_Check(object) || PyTuple_GET_SIZE(object) != 2) return std::nullopt;
  const Expr* e = expr_of(PyTuple_GET_ITEM(object, 0));
  if (e == nullptr || (*e)->kind() != ExprKind::Element) return std::nullopt;
  PyObject* condition = PyTuple_GET_ITEM(object, 1);
  // None as the condition means the same as a bare Element.
  if (condition == Py_None) return ForallItem{*e, nullptr};
  const Cond* c = cond_of(condition);
  if (c == nullptr) return std::nullopt;
  return ForallItem{*e, *c};
}

Result<Ref> forall_list(const ForallList& forall) {
  // The list is created at its final length and each slot filled once; PyList_SET_ITEM takes over
  // the pair's reference, so it is not released here.
  Ref out = Ref::steal(PyList_New(static_cast<Py_ssize_t>(forall.size())));
  if (!out) return python_error();
  for (size_t k = 0; k < forall.size(); ++k) {
    KX_TRY_ASSIGN(element, wrap(forall[k].element));
    // An absent condition shows as None, the form read_item accepts back.
    Ref condition = Ref::borrow(Py_None);
    if (forall[k].condition) {
      KX_TRY_ASSIGN(c, wrap(forall[k].condition));
      condition = std::move(c);
    }
    PyObject* pair = PyTuple_Pack(2, element.get(), condition.get());
    if (pair == nullptr) return python_error();
    PyList_SET_ITEM(out.get(), static_cast<Py_ssize_t>(k), pair);
  }
  return out;
}

// ---- Constraint ---------------------------------------------------------------------------------

const Constraint& constraint_of(PyObject* self) { return *value_of<ConstraintPtr>(self); }

// Arguments are read in the order name, expression, forall, so the first bad one decides the
// error; make_constraint may still reject the combination.
Result<Ref> constraint_new(PyTypeObject*, const BoundArgs& args) {
  KX_TRY_ASSIGN(name, args.read("name", to_string));
  KX_TRY_ASSIGN(condition, args.read("expression", to_conditional_expr));
  KX_TRY_ASSIGN(forall, args.read("forall", read_forall));
  KX_TRY_ASSIGN(constraint, make_constraint(std::move(name), condition, std::move(forall)));
  return py::wrap<ConstraintPtr>(constraint_type(), std::move(constraint));
}
const Constructor kConstraintNew{
    Signature("Constraint(name, expression, *, forall=None)", "Constraint.__new__()"),
    constraint_new};

Result<Ref> constraint_name(PyObject* self) { return new_string(constraint_of(self).name); }
Result<Ref> constraint_sense(PyObject* self) {
  return enum_member(kConstraintSense, static_cast<int>(constraint_of(self).sense));
}
Result<Ref> constraint_left(PyObject* self) { return wrap(constraint_of(self).left); }
Result<Ref> constraint_right(PyObject* self) { return wrap(constraint_of(self).right); }
// Rebuilds the comparison from the stored sense and sides on each access, so every read gives a
// new object.
Result<Ref> constraint_expression(PyObject* self) {
  const Constraint& c = constraint_of(self);
  KX_TRY_ASSIGN(cond, make_cond(ComparisonOp{comparison_kind(c.sense), c.left, c.right, {}}));
  return wrap(std::move(cond));
}
Result<Ref> constraint_forall(PyObject* self) { return forall_list(constraint_of(self).forall); }

Result<Ref> is_equality(PyObject* self, const BoundArgs&) {
  return boolean(constraint_of(self).sense == ConstraintSense::Equal);
}
// Every sense other than Equal counts as an inequality.
Result<Ref> is_inequality(PyObject* self, const BoundArgs&) {
  return boolean(constraint_of(self).sense != ConstraintSense::Equal);
}
const Callable kIsEquality{Signature("is_equality($self)", "Constraint.is_equality()",
                                     "True when the constraint is an equality."),
                           is_equality};
const Callable kIsInequality{Signature("is_inequality($self)", "Constraint.is_inequality()",
                                       "True when the constraint is an inequality."),
                             is_inequality};

std::string constraint_repr(const ConstraintPtr& constraint) {
  return constraint_text(*constraint);
}

Result<Ref> constraint_repr_latex(PyObject* self, const BoundArgs&) {
  return new_string(latex_repr(constraint_of(self)));
}
const Callable kConstraintReprLatex{
    Signature("_repr_latex_($self)", "Constraint._repr_latex_()",
              "The LaTeX text a notebook shows for this constraint: one row of an array with "
              "its name, its comparison and its forall list."),
    constraint_repr_latex};

// ---- CustomPenaltyTerm --------------------------------------------------------------------------

const CustomPenaltyTerm& term_of(PyObject* self) { return *value_of<PenaltyPtr>(self); }

// The same order as constraint_new: name, a scalar expression, then forall, checked together by
// make_custom_penalty_term.
Result<Ref> term_new(PyTypeObject*, const BoundArgs& args) {
  KX_TRY_ASSIGN(name, args.read("name", to_string));
  KX_TRY_ASSIGN(expression, args.read("expression", to_expression));
  KX_TRY_ASSIGN(forall, args.read("forall", read_forall));
  KX_TRY_ASSIGN(
      term, make_custom_penalty_term(std::move(name), std::move(expression), std::move(forall)));
  return py::wrap<PenaltyPtr>(custom_penalty_term_type(), std::move(term));
}
const Constructor kTermNew{
    Signature("CustomPenaltyTerm(name, expression, *, forall=None)", "CustomPenaltyTerm.__new__()"),
    term_new};

Result<Ref> term_name(PyObject* self) { return new_string(term_of(self).name); }
Result<Ref> term_expression(PyObject* self) { return wrap(term_of(self).expression); }
Result<Ref> term_forall(PyObject* self) { return forall_list(term_of(self).forall); }

std::string term_repr(const PenaltyPtr& term) { return custom_penalty_term_text(*term); }

Result<Ref> term_repr_latex(PyObject* self, const BoundArgs&) {
  return new_string(latex_repr(term_of(self)));
}
const Callable kTermReprLatex{
    Signature("_repr_latex_($self)", "CustomPenaltyTerm._repr_latex_()",
              "The LaTeX text a notebook shows for this custom penalty term: one row of an array "
              "with its name, its expression and its forall list."),
    term_repr_latex};

// ---- Problem
// --------------------------------------------------------------------------------------

Problem& problem_of(PyObject* self) { return value_of<Problem>(self); }

// sense is optional; when it is left out it stays 0, ProblemSense.MINIMIZE.
Result<Ref> problem_new(PyTypeObject* type, const BoundArgs& args) {
  KX_TRY_ASSIGN(name, args.read("name", to_string));
  int sense = 0;
  if (args.has("sense")) {
    KX_TRY_ASSIGN(s, argument("sense", to_enum(kProblemSense, args["sense"])));
    sense = s;
  }
  // Uses the type handed to tp_new rather than problem_type(), so the object gets the class it was
  // created through.
  return py::wrap<Problem>(type, make_problem(std::move(name), static_cast<ProblemSense>(sense)));
}
const Constructor kProblemNew{Signature("Problem(name, *, sense=...)", "Problem.__new__()"),
                              problem_new};

Result<Ref> problem_name(PyObject* self) { return new_string(problem_of(self).name); }
Result<Ref> problem_objective(PyObject* self) { return wrap(problem_of(self).objective); }
Result<Ref> problem_sense(PyObject* self) {
  return enum_member(kProblemSense, static_cast<int>(problem_of(self).sense));
}
// A value that to_enum rejects returns before the assignment, so the sense is left unchanged.
Result<void> set_problem_sense(PyObject* self, PyObject* value) {
  KX_TRY_ASSIGN(sense, to_enum(kProblemSense, value));
  problem_of(self).sense = static_cast<ProblemSense>(sense);
  return {};
}

// Returns a new dict on each call, filled in the map's iteration order with one new wrapper per
// part, so adding or removing keys in it does not change the problem.
template <class Map, class Ptr>
Result<Ref> parts_dict(const Map& map, PyTypeObject* type) {
  Ref out = Ref::steal(PyDict_New());
  if (!out) return python_error();
  for (const auto& [name, part] : map) {
    KX_TRY_ASSIGN(object, py::wrap<Ptr>(type, part));
    KX_TRY_ASSIGN(key, new_string(name));
    // PyDict_SetItem adds its own references, so key and object are released at the end of each
    // iteration.
    if (PyDict_SetItem(out.get(), key.get(), object.get()) < 0) return python_error();
  }
  return out;
}

Result<Ref> problem_constraints(PyObject* self) {
  return parts_dict<decltype(Problem::constraints), ConstraintPtr>(problem_of(self).constraints,
                                                                   constraint_type());
}
Result<Ref> problem_penalties(PyObject* self) {
  return parts_dict<decltype(Problem::custom_penalty_terms), PenaltyPtr>(
      problem_of(self).custom_penalty_terms, custom_penalty_term_type());
}

Result<Ref> problem_repr_latex(PyObject* self, const BoundArgs&) {
  return new_string(latex_repr(problem_of(self)));
}
const Callable kProblemReprLatex{
    Signature("_repr_latex_($self)", "Problem._repr_latex_()",
              "The LaTeX text a notebook shows for this problem: its name, sense and objective, "
              "its constraints and custom penalty terms by name, and the decision variables they "
              "use with their descriptions and bounds."),
    problem_repr_latex};

PyObject* problem_iadd(PyObject* self, PyObject* part) {
  return guard([&]() -> Result<Ref> {
    // Only an exact Problem takes this +=; anything else gives NotImplemented so Python can try
    // its other options.
    if (Py_TYPE(self) != problem_type()) return Ref::borrow(Py_NotImplemented);
    Problem& problem = problem_of(self);
    // The part is tried as a scalar expression first. A failed conversion is not final: an
    // ordinary exception from it is cleared and the type checks below run, while an interrupt,
    // exit or MemoryError ends the call.
    auto objective = to_expression(part);
    if (!objective) KX_FALL_THROUGH();
    if (objective) {
      KX_TRY(add_objective(problem, std::move(objective).value()));
    } else if (Py_TYPE(part) == constraint_type()) {
      // Exact type checks: an object of a subclass of Constraint or CustomPenaltyTerm falls to the
      // TypeError below.
      KX_TRY(add_constraint(problem, value_of<ConstraintPtr>(part)));
    } else if (Py_TYPE(part) == custom_penalty_term_type()) {
      KX_TRY(add_custom_penalty_term(problem, value_of<PenaltyPtr>(part)));
    } else {
      return type_error("unsupported operand type(s) for +=");
    }
    // self is returned so the name on the left of += stays bound to the same Problem.
    return Ref::borrow(self);
  });
}

// Each line runs at static initialisation and adds its getter to the registry; the getters build
// the types only when called.
KX_REGISTER_CLASS("Problem", problem_type);
KX_REGISTER_CLASS("ProblemSense", problem_sense_type);
KX_REGISTER_CLASS("Constraint", constraint_type);
KX_REGISTER_CLASS("ConstraintSense", constraint_sense_type);
KX_REGISTER_CLASS("CustomPenaltyTerm", custom_penalty_term_type);

}  // namespace

Result<ForallList> read_forall(PyObject* object) {
  // nullptr means the keyword was not passed; both that and None give an empty list.
  if (object == nullptr || object == Py_None) return ForallList();
  // Tries the object as one item first, so forall=j and forall=(j, cond) need no enclosing list; a
  // rejected single item, or a 2-tuple that is not one item, is tried again as a sequence below.
  if (auto item = read_item(object)) {
    ForallList list{*item};
    if (forall_is_valid(list)) return list;
  }
  // str is excluded because it is itself a sequence of characters.
  if (!PyUnicode_Check(object) && PySequence_Check(object)) {
    // The empty message is never shown: a failure here is cleared or returned by KX_FALL_THROUGH
    // below.
    Ref items = Ref::steal(PySequence_Fast(object, ""));
    if (items) {
      ForallList list;
      Py_ssize_t size = PySequence_Fast_GET_SIZE(items.get());
      bool ok = true;
      // Stops at the first entry that is not an item; read_item sets no exception for that case.
      for (Py_ssize_t k = 0; k < size && ok; ++k) {
        auto item = read_item(PySequence_Fast_GET_ITEM(items.get(), k));
        ok = item.has_value();
        if (ok) list.push_back(*item);
      }
      if (ok && forall_is_valid(list)) return list;
    }
    // An interrupt or exit raised while the sequence was read is no malformed forall list.
    KX_FALL_THROUGH();
  }
  // Every malformed value ends in this one TypeError, including a well-formed list that
  // forall_is_valid rejects.
  return type_error("failed to create a forall list object");
}

// Shared documentation text, spliced into the Constraint and CustomPenaltyTerm docs by
// string-literal concatenation.
#define KX_FORALL_PARAMETER                                                                 \
  "forall : Element, (Element, condition) tuple, or a sequence of them, optional\n"         \
  "    The elements the part holds for, each value (or each value the condition selects) "  \
  "once, the first outermost; a condition may use the elements before its own. Every free " \
  "element of the expression must be in it, and none that a reduction in the expression "   \
  "binds.\n"
// Ends mid-sentence: each doc appends its own further reasons for the ModelingError.
#define KX_FORALL_RAISES                                                                    \
  "TypeError\n"                                                                             \
  "    If an argument has the wrong type, or `forall` is malformed, repeats an element or " \
  "uses a later one in a condition.\n"                                                      \
  "korvex.ModelingError\n"                                                                  \
  "    If the forall list and the free elements of the expression differ"

constexpr const char* kConstraintDoc =
    "A constraint: an equality or non-strict inequality that must hold, once or for every "
    "combination of the elements of its forall list.\n\n"
    "    Constraint(\"one\", sum(i, x[i, j]) == 1, forall=j)\n\n"
    "Parameters\n----------\n"
    "name : str\n    The name, unique within a problem.\n"
    "expression : EqualOp, LessThanEqualOp or GreaterThanEqualOp\n"
    "    The comparison, with a decision variable on either side.\n" KX_FORALL_PARAMETER
    "\n"
    "Raises\n------\n" KX_FORALL_RAISES
    ", the comparison is not ==, <= or >=, or it contains no decision variable.";

constexpr const char* kPenaltyTermDoc =
    "An expression with a decision variable that a solver adds to its penalty, once or for "
    "every combination of the elements of its forall list.\n\n"
    "    CustomPenaltyTerm(\"one hot\", (sum(i, x[i]) - 1) ** 2)\n\n"
    "Parameters\n----------\n"
    "name : str\n    The name, unique within a problem.\n"
    "expression : scalar expression\n    The penalty, with a decision "
    "variable.\n" KX_FORALL_PARAMETER
    "\n"
    "Raises\n------\n" KX_FORALL_RAISES ", or the expression contains no decision variable.";

constexpr const char* kProblemDoc =
    "An optimisation problem: a name, a sense, one objective, named constraints and named "
    "custom penalty terms, filled with `+=`.\n\n"
    "    problem = Problem(\"assignment\")\n"
    "    problem += sum([i, j], cost[i, j] * x[i, j])  # the objective (the last one added)\n"
    "    problem += Constraint(\"one job\", x[i, :].sum() == 1, forall=i)\n\n"
    "`+=` takes a scalar expression (the objective), a Constraint or a CustomPenaltyTerm, "
    "stored under its name (replacing one of the same name); it raises korvex.ModelingError, "
    "leaving the problem unchanged, when the part uses a name that the rest of the problem "
    "gives to a different variable.\n\n"
    "Parameters\n----------\n"
    "name : str\n    The name.\n"
    "sense : ProblemSense, default ProblemSense.MINIMIZE\n"
    "    Whether the objective is minimised or maximised.\n\n"
    "Raises\n------\n"
    "TypeError\n    If `name` is not a str or `sense` is not a ProblemSense member.";

constexpr const char* kNameDoc = "The name, a str.";
constexpr const char* kForallDoc =
    "The forall list: a list of (Element, condition or None) tuples, the first outermost.";

PyTypeObject* constraint_type() {
  // Built on the first call and kept for the process, so later calls return the same type; repr
  // and str share constraint_repr, and every property is read-only.
  static PyTypeObject* type =
      wrapper_type<ConstraintPtr>("Constraint", kConstraintDoc, &kConstraintNew.sig)
          .slot(Py_tp_new, reinterpret_cast<void*>(constructor<kConstraintNew>))
          .slot(Py_tp_repr, reinterpret_cast<void*>(text_slot<ConstraintPtr, constraint_repr>))
          .slot(Py_tp_str, reinterpret_cast<void*>(text_slot<ConstraintPtr, constraint_repr>))
          .property("name", property_getter<constraint_name>, nullptr, kNameDoc)
          .property("sense", property_getter<constraint_sense>, nullptr,
                    "The ConstraintSense: EQUAL, LESS_THAN_EQUAL or GREATER_THAN_EQUAL.")
          .property("left", property_getter<constraint_left>, nullptr,
                    "The left side of the comparison, an expression.")
          .property("right", property_getter<constraint_right>, nullptr,
                    "The right side of the comparison, an expression.")
          .property("expression", property_getter<constraint_expression>, nullptr,
                    "The comparison: an EqualOp, LessThanEqualOp or GreaterThanEqualOp.")
          .property("forall", property_getter<constraint_forall>, nullptr, kForallDoc)
          .method(method_def<kIsEquality>())
          .method(method_def<kIsInequality>())
          .method(method_def<kConstraintReprLatex>())
          .build();
  return type;
}

PyTypeObject* custom_penalty_term_type() {
  // Built like constraint_type, without the sense, side and equality members.
  static PyTypeObject* type =
      wrapper_type<PenaltyPtr>("CustomPenaltyTerm", kPenaltyTermDoc, &kTermNew.sig)
          .slot(Py_tp_new, reinterpret_cast<void*>(constructor<kTermNew>))
          .slot(Py_tp_repr, reinterpret_cast<void*>(text_slot<PenaltyPtr, term_repr>))
          .slot(Py_tp_str, reinterpret_cast<void*>(text_slot<PenaltyPtr, term_repr>))
          .property("name", property_getter<term_name>, nullptr, kNameDoc)
          .property("expression", property_getter<term_expression>, nullptr,
                    "The penalty expression.")
          .property("forall", property_getter<term_forall>, nullptr, kForallDoc)
          .method(method_def<kTermReprLatex>())
          .build();
  return type;
}

// help() and inspect.signature name the default sense: a text signature can only say
// "sense=...", since a member is no literal it may hold, so the class carries a __signature__.
PyTypeObject* with_default_sense_named(PyTypeObject* built) {
  // Takes over the reference that build() returned, so any failure below releases the type and
  // returns nullptr with the exception pending.
  Ref type = Ref::steal(reinterpret_cast<PyObject*>(built));
  if (!type) return nullptr;
  auto member = enum_member(kProblemSense, static_cast<int>(ProblemSense::Minimize));
  if (!member) {
    raise(member.error());
    return nullptr;
  }
  Ref globals = Ref::steal(PyDict_New());
  // __builtins__ is needed for the import statement in the code run below; cls and default are the
  // names that code reads.
  if (!globals || PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins()) < 0 ||
      PyDict_SetItemString(globals.get(), "cls", type.get()) < 0 ||
      PyDict_SetItemString(globals.get(), "default", member.value().get()) < 0) {
    return nullptr;
  }
  // Replaces only the default of the sense parameter, with ProblemSense.MINIMIZE, and keeps the
  // other parameters as inspect derives them.
  const char* code =
      "import inspect\n"
      "s = inspect.signature(cls)\n"
      "cls.__signature__ = s.replace(parameters=[p.replace(default=default) "
      "if p.name == 'sense' else p for p in s.parameters.values()])\n";
  Ref done = Ref::steal(PyRun_String(code, Py_file_input, globals.get(), globals.get()));
  if (!done) return nullptr;
  // On success the reference passes to the static in problem_type.
  return reinterpret_cast<PyTypeObject*>(type.release());
}

PyTypeObject* problem_type() {
  // The built type goes through with_default_sense_named before it is stored, so __signature__ is
  // set once; sense is the only settable property.
  static PyTypeObject* type = with_default_sense_named(
      wrapper_type<Problem>("Problem", kProblemDoc, &kProblemNew.sig)
          .slot(Py_tp_new, reinterpret_cast<void*>(constructor<kProblemNew>))
          .slot(Py_nb_inplace_add, reinterpret_cast<void*>(problem_iadd))
          .property("name", property_getter<problem_name>, nullptr, kNameDoc)
          .property("sense", property_getter<problem_sense>, property_setter<set_problem_sense>,
                    "The ProblemSense, MINIMIZE or MAXIMIZE; settable with a member.")
          .property("objective", property_getter<problem_objective>, nullptr,
                    "The objective expression: the last one added, the number 0 before.")
          .property("constraints", property_getter<problem_constraints>, nullptr,
                    "The constraints by name: a new dict, in name order.")
          .property("custom_penalty_terms", property_getter<problem_penalties>, nullptr,
                    "The custom penalty terms by name: a new dict, in name order.")
          .method(method_def<kProblemReprLatex>())
          .build());
  return type;
}

Result<Ref> wrap_model_value(Deserialized value) {
  // One lambda per alternative of Deserialized, each putting the value into the class for it; Expr
  // and Cond go through the expression wrappers.
  return std::visit(overloaded{
                        [](Problem&& p) { return py::wrap<Problem>(problem_type(), std::move(p)); },
                        [](ConstraintPtr&& c) {
                          return py::wrap<ConstraintPtr>(constraint_type(), std::move(c));
                        },
                        [](PenaltyPtr&& t) {
                          return py::wrap<PenaltyPtr>(custom_penalty_term_type(), std::move(t));
                        },
                        [](Expr&& e) { return wrap(std::move(e)); },
                        [](Cond&& c) { return wrap(std::move(c)); },
                    },
                    std::move(value));
}

std::optional<bool> model_is_same(PyObject* src, PyObject* dst) {
  // nullopt when the classes differ or are not one of the three model classes; otherwise the core
  // equal decides.
  if (Py_TYPE(src) != Py_TYPE(dst)) return std::nullopt;
  if (Py_TYPE(src) == problem_type()) return equal(problem_of(src), problem_of(dst));
  if (Py_TYPE(src) == constraint_type()) return equal(constraint_of(src), constraint_of(dst));
  if (Py_TYPE(src) == custom_penalty_term_type()) return equal(term_of(src), term_of(dst));
  return std::nullopt;
}

}  // namespace korvex::py
