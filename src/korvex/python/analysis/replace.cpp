// replace: an expression rebuilt through a Python callable.
#include "korvex/core/analysis/replace.hpp"

#include "korvex/core/analysis/node_table.hpp"
#include "korvex/python/expression/convert.hpp"

namespace korvex::py {
namespace {

// The answer's value when it is an object of exactly `node`'s class, as an array or a
// subscript's variable must stay; else the conversion TypeError naming that class.
Result<Expr> of_same_class(PyObject* answer, const Expr& node) {
  ExprClass c = class_of(*node);
  if (Py_TYPE(answer) != expr_type(c)) return cannot_convert(answer, class_name(c));
  return value_of<Expr>(answer);
}

class CallableReplacer final : public Replacer {
 public:
  explicit CallableReplacer(PyObject* function) : function_(function) {}

  Result<Expr> leaf(const Expr& node) override {
    KX_TRY_ASSIGN(answer, call(node));
    return to_expression(answer);
  }

  Result<std::optional<Expr>> inner(const Expr& node) override {
    KX_TRY_ASSIGN(answer, discardable_call(node));
    if (!answer) return std::optional<Expr>();
    auto expr = to_expression(answer.get());
    if (expr) return std::optional<Expr>(std::move(expr).value());
    KX_TRY(discard(expr.error()));
    return std::optional<Expr>();
  }

  Result<std::optional<Cond>> condition(const Cond& node) override {
    KX_TRY_ASSIGN(answer, discardable_call(node));
    if (!answer) return std::optional<Cond>();
    auto cond = to_conditional_expr(answer.get());
    if (cond) return std::optional<Cond>(std::move(cond).value());
    KX_TRY(discard(cond.error()));
    return std::optional<Cond>();
  }

  Result<Expr> index(const Expr& element) override {
    KX_TRY_ASSIGN(answer, call(element));
    return of_same_class(answer, element);
  }

  Result<Expr> variable(const Expr& variable) override {
    KX_TRY_ASSIGN(answer, call(variable));
    if (!is_variable(class_of(*variable))) return of_same_class(answer, variable);
    // A decision variable may be replaced by one of another kind.
    const Expr* e = expr_of(answer);
    if (e == nullptr || !is_variable(class_of(**e))) {
      return type_error("failed to convert into decision var");
    }
    return *e;
  }

  Result<Expr> array(const Expr& array) override {
    KX_TRY_ASSIGN(answer, call(array));
    return of_same_class(answer, array);
  }

 private:
  // The function's answer for `node`, given a new object for it; null with the error set when
  // the call failed.
  template <class V>
  Ref ask(const V& node) {
    auto object = wrap(node);
    if (!object) {
      raise(object.error());
      return Ref();
    }
    return Ref::steal(PyObject_CallOneArg(function_, object->get()));
  }

  // The answer for a leaf, an index element, a subscript's variable or an array (borrowed from
  // the table of answers). One node can play several of these parts (an element is a leaf in one
  // place and the index of a sum in another), so its answer is kept and given again: every
  // distinct node is asked once. The replacement itself never asks twice about an inner node or
  // a condition, whose answers are not kept.
  Result<PyObject*> call(const Expr& node) {
    if (const Ref* kept = answers_.find(node.get())) return kept->get();
    Ref answer = ask(node);
    if (!answer) return python_error();
    PyObject* borrowed = answer.get();
    *answers_.try_emplace(node.get()).first = std::move(answer);
    return borrowed;
  }

  // The answer for an inner node or a condition, whose failure is discarded: null when the call
  // raised an ordinary exception, which is cleared. An interrupt, an exit or a MemoryError
  // propagates.
  template <class V>
  Result<Ref> discardable_call(const V& node) {
    Ref answer = ask(node);
    if (!answer && !clear_if_ordinary()) return python_error();
    return answer;
  }

  // An answer that was no expression (or condition) is discarded, within the same rule.
  static Result<void> discard(const Error& error) {
    if (error.kind == ErrorKind::PythonSet && !clear_if_ordinary()) return python_error();
    return {};
  }

  PyObject* function_;
  NodeTable<Ref> answers_;
};

Result<Ref> replace_body(PyObject*, const BoundArgs& args) {
  KX_TRY_ASSIGN(expr, args.read("expr", to_expression));
  if (PyCallable_Check(args["replacer"]) == 0) {
    return decorate_argument_error("replacer", type_error("replacer must be callable"));
  }
  // The callable is held for the whole walk, whatever it does to the caller's names.
  Ref function = Ref::borrow(args["replacer"]);
  CallableReplacer replacer(function.get());
  KX_TRY_ASSIGN(out, replace(expr, replacer));
  return wrap(std::move(out));
}

const Callable kReplace{
    Signature(
        "replace(expr, replacer)", "replace()",
        "A new expression: `expr` rebuilt through `replacer`, a callable that is given one "
        "node object at a time, from the root down, and returns its replacement.\n\n"
        "A leaf (number, placeholder, element, decision variable) becomes what the replacer "
        "returns, read as an expression. For any other node, a returned expression that differs "
        "from the node replaces it whole; when it returns the node unchanged (or raises an "
        "ordinary exception, or returns no expression) the node is rebuilt from its replaced "
        "parts, without its LaTeX text. The variable of a subscript, the index of a sum or "
        "product and the array of an array length must be replaced by an object of the same "
        "kind. A node object that occurs several times is given to the replacer once and its "
        "replacement reused.\n\n"
        "    swap = lambda node: x if type(node) is Placeholder and node.name == \"a\" else node\n"
        "    replace(a + b, swap)  # x + b\n\n"
        "Parameters\n----------\n"
        "expr : int, float or scalar expression\n    The expression to rebuild.\n"
        "replacer : callable\n    Called with one node object, returns its replacement.\n\n"
        "Returns\n-------\nexpression\n\n"
        "Raises\n------\n"
        "TypeError\n"
        "    If `expr` is no scalar expression, `replacer` is not callable, a leaf's "
        "replacement is no expression, or a replacement has the wrong kind.\n"
        "korvex.ModelingError\n    If a rebuilt node breaks a modelling rule.\n"
        "Exception\n    Whatever the replacer raises for a leaf."),
    replace_body};
KX_REGISTER_FUNCTION(kReplace);

}  // namespace
}  // namespace korvex::py
