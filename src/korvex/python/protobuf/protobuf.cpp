// to_protobuf and from_protobuf: the binding reads the object, the core writes and reads bytes.
#include "korvex/core/protobuf/deserialize.hpp"
#include "korvex/core/protobuf/serialize.hpp"
#include "korvex/python/expression/convert.hpp"
#include "korvex/python/host/error.hpp"
#include "korvex/python/model/model.hpp"

namespace korvex::py {
namespace {

// The text of one variant's conversion failure, "{Class}: {message}" with its causes, as a
// sum-type message lists it. The failure is consumed; one that is not ordinary (an interrupt, an
// exit, MemoryError) is left pending and returned as an error to propagate.
Result<std::string> variant_text(const std::string& variant, const Error& error) {
  // A failure that is not already a Python exception is handed to raise() first, so that it too
  // can be fetched as a pending exception.
  if (error.kind != ErrorKind::PythonSet) raise(error);
  Ref exception = fetch_exception();
  // With no exception to fetch, the text ends at the field name and has no cause part.
  if (!exception) return "TypeError: failed to extract field SerializableObject::" + variant + ".0";
  // The fetched exception is set again so that clear_if_ordinary can judge and clear it, while
  // `exception` keeps its own reference for describe_exception_chain.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())), exception.get());
  if (!clear_if_ordinary()) return python_error();
  KX_TRY_ASSIGN(chain, describe_exception_chain(exception.get()));
  return "TypeError: failed to extract field SerializableObject::" + variant + ".0, caused by " +
         chain;
}

std::string not_an_instance(PyObject* object, const char* class_name) {
  return "TypeError: '" + type_name(object) + "' object cannot be converted to '" + class_name +
         "'";
}

// The three wrapper classes are recognised by type alone and cannot fail here; Expression and
// ConditionalExpr are tried by conversion, in that order, so an object both accept is written as
// an expression. Only when all five fail is the TypeError built.
Result<pb::Header> message_of(PyObject* obj) {
  if (PyObject_TypeCheck(obj, problem_type())) return problem_message(value_of<Problem>(obj));
  if (PyObject_TypeCheck(obj, constraint_type())) {
    return constraint_message(*value_of<ConstraintPtr>(obj));
  }
  if (PyObject_TypeCheck(obj, custom_penalty_term_type())) {
    return penalty_message(*value_of<PenaltyPtr>(obj));
  }
  auto expr = to_expression(obj);
  if (expr) return expression_message(*expr);
  // A failure that is not ordinary returns here at once, before ConditionalExpr is tried.
  KX_TRY_ASSIGN(expr_text, variant_text("Expression", expr.error()));
  auto cond = to_conditional_expr(obj);
  if (cond) return condition_message(*cond);
  KX_TRY_ASSIGN(cond_text, variant_text("ConditionalExpr", cond.error()));

  std::string message =
      "failed to extract enum SerializableObject ('Problem | Constraint | CustomPenaltyTerm | "
      "Expression | ConditionalExpr')";
  // The first three variants were only type checks, so their causes are composed here from the
  // object's type name rather than taken from a conversion error.
  const std::pair<const char*, std::string> failures[] = {
      {"Problem", "TypeError: failed to extract field SerializableObject::Problem.0, caused by " +
                      not_an_instance(obj, "Problem")},
      {"Constraint",
       "TypeError: failed to extract field SerializableObject::Constraint.0, caused by " +
           not_an_instance(obj, "Constraint")},
      {"CustomPenaltyTerm",
       "TypeError: failed to extract field SerializableObject::CustomPenaltyTerm.0, caused by " +
           not_an_instance(obj, "CustomPenaltyTerm")},
      {"Expression", expr_text},
      {"ConditionalExpr", cond_text},
  };
  // Each variant adds one line such as "- variant Problem (Problem): TypeError: ...", its name
  // written twice, in the order of the enum list above.
  for (const auto& [variant, text] : failures) {
    message += "\n- variant ";
    message += variant;
    message += " (";
    message += variant;
    message += "): ";
    message += text;
  }
  return type_error(std::move(message));
}

Result<Ref> to_protobuf_body(PyObject*, const BoundArgs& args) {
  KX_TRY_ASSIGN(header, args.read("obj", message_of));
  // The encoded message is copied into a new bytes object; if that allocation fails, the pending
  // Python error is returned.
  std::string bytes = pb::encode(header);
  Ref out =
      Ref::steal(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
  if (!out) return python_error();
  return out;
}

Result<Ref> from_protobuf_body(PyObject*, const BoundArgs& args) {
  PyObject* buf = args["buf"];
  // PyBytes_Check also accepts subclasses of bytes; bytearray and memoryview are rejected with the
  // argument's conversion error.
  if (!PyBytes_Check(buf)) {
    return argument<Ref>("buf", cannot_convert(buf, "PyBytes"));
  }
  // The view reads the bytes object's storage without a copy, and stays valid for the call because
  // the caller holds `buf`.
  std::string_view bytes(PyBytes_AS_STRING(buf), static_cast<size_t>(PyBytes_GET_SIZE(buf)));
  KX_TRY_ASSIGN(value, from_protobuf(bytes));
  return wrap_model_value(std::move(value));
}

const Callable kToProtobuf{
    Signature("to_protobuf(obj)", "to_protobuf()",
              "The bytes of one interchange message holding `obj`: a Problem, a Constraint, a "
              "CustomPenaltyTerm, an expression (numbers included) or a condition. The schema is "
              "korvex.proto, installed under share/korvex/.\n\n"
              "Parameters\n----------\n"
              "obj : Problem, Constraint, CustomPenaltyTerm, expression or condition\n"
              "    The object to write.\n\n"
              "Returns\n-------\nbytes\n\n"
              "Raises\n------\n"
              "TypeError\n    If `obj` is none of these.\n"
              "korvex.ProtobufSerializationError\n    If `obj` cannot be written."),
    to_protobuf_body};
const Callable kFromProtobuf{
    Signature(
        "from_protobuf(buf)", "from_protobuf()",
        "The model object held by the interchange message `buf` (bytes), rebuilt with every "
        "modelling check; LaTeX texts and descriptions are not carried.\n\n"
        "Parameters\n----------\n"
        "buf : bytes\n    A message that to_protobuf (or another writer of the schema) "
        "wrote.\n\n"
        "Returns\n-------\nProblem, Constraint, CustomPenaltyTerm, expression or condition\n\n"
        "Raises\n------\n"
        "TypeError\n    If `buf` is not bytes.\n"
        "korvex.ProtobufDeserializationError\n"
        "    If `buf` is no valid message, of an unsupported version, or malformed.\n"
        "korvex.ModelingError\n    If the object it holds breaks a modelling rule."),
    from_protobuf_body};
KX_REGISTER_FUNCTION(kToProtobuf);
KX_REGISTER_FUNCTION(kFromProtobuf);

}  // namespace
}  // namespace korvex::py
