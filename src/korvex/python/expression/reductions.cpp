// The reductions: the module functions sum and prod over an index, and DummyIndexedVar (a
// sliced decision variable) with its own sum() and prod().
#include "korvex/core/expression/arithmetic.hpp"
#include "korvex/core/expression/operand.hpp"
#include "korvex/python/expression/convert.hpp"

namespace korvex::py {
namespace {

// A null condition means the element runs over its whole range unfiltered.
struct IndexItem {
  Expr element;
  Cond condition;
};

// Builds the nest inside out. The loop walks items from last to first, wrapping the operand each
// time, so the first item ends outermost. For [i, (j, j != i)] with x[i, j], it first builds
// reduction(j, j != i, x[i, j]), then reduction(i, none, that). The `k-- > 0` form lets the
// unsigned counter stop after index 0 without wrapping.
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
  // Errors of any other kind are passed to raise first, so the text is always read back from the
  // pending Python exception.
  if (error.kind != ErrorKind::PythonSet) raise(error);
  return pending_text();
}

std::string field_error(const std::string& field, const std::string& cause) {
  // For example, field "Index::Single" and cause "TypeError: boom" give "TypeError: failed to
  // extract field Index::Single.0, caused by TypeError: boom".
  return "TypeError: failed to extract field " + field + ".0, caused by " + cause;
}

// Only a bare Element expression qualifies; other expressions, such as a subscripted variable, are
// rejected here.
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
    // An exception that is not ordinary comes back from error_text as an error and leaves
    // index_item here, instead of being folded into the message.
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
  // The full explanation travels through `why`. The returned error only signals failure, with a
  // kind other than PythonSet, which read_index tells apart from a propagating exception.
  return type_error("index item");
}

// The whole index is first tried as one item, so `(i, cond)` is a single conditioned item and not
// a two-element sequence. Only if that fails is it read as a sequence. The first bad element stops
// the scan, and its explanation becomes the Sequence half of the combined TypeError.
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
    // An empty sequence succeeds here with no items. The empty-index ValueError then comes from
    // nest.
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
  // The index is read before the operand, so when both are malformed the index error is the one
  // reported.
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

// A slice such as x[:, j] keeps its sliced positions as dummy Element expressions. The method
// rebuilds x[k, j] from the stored subscripts, requires it to be scalar, and then nests one
// unconditioned reduction per dummy index, with the first slice outermost.
template <ReductionKind K>
Result<Ref> dummy_reduce(PyObject* self, const BoundArgs&) {
  const DummyIndexed& dummy = value_of<DummyIndexed>(self);
  // A variable with no axes cannot be subscripted at all, so it is rejected before any subscript
  // is built.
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

}  // namespace

PyTypeObject* dummy_indexed_var_type() {
  // The function-local static builds the type once, on the first call, and every later call
  // returns that same object.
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
