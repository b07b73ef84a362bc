/*
 * Builds str, None and boolean results, and the answer of an equality-only comparison, for the
 * class families.
 */
#include "korvex/python/host/slots.hpp"

namespace korvex::py {

Result<Ref> new_string(std::string_view text) {
  Ref out =
      Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  if (!out) return python_error();
  return out;
}

Result<Ref> new_optional_string(const std::optional<std::string>& text) {
  if (!text) return Ref::borrow(Py_None);
  return new_string(*text);
}

Result<Ref> equality_result(bool equal, int op, const char* class_name) {
  const char* symbol = nullptr;
  switch (op) {
    case Py_EQ:
      return boolean(equal);
    case Py_NE:
      return boolean(!equal);
    case Py_LT:
      symbol = "<";
      break;
    case Py_LE:
      symbol = "<=";
      break;
    case Py_GT:
      symbol = ">";
      break;
    // Only Py_GE is left for the default; e.g. Py_LT on class Constraint raises TypeError
    // "Comparison '<' not supported for Constraint".
    default:
      symbol = ">=";
      break;
  }
  return type_error(std::string("Comparison '") + symbol + "' not supported for " + class_name);
}

}  // namespace korvex::py
