// The dict and JSON methods that Record, Evaluation and the timing classes share, made from each
// class's own conversions so the binding code is written once.
#pragma once

#include <string>
#include <type_traits>

#include "korvex/python/sample_set/classes.hpp"
#include "korvex/python/sample_set/convert.hpp"

namespace korvex::py::sample_set_binding {

// Traits: kName, kNoun (for docstrings), Value, type(), to_dict(const Value&) -> Result<Ref>,
// from_dict(PyObject*) -> Result<Value>, to_json(const Value&) -> Result<Ref>,
// from_json(const std::string&) -> Result<Value>; and Held, what the object holds, when that is
// Shared<Value> rather than the Value itself.
template <class Traits>
struct HeldOf {
  using Type = typename Traits::Value;
};
template <class Traits>
  requires requires { typename Traits::Held; }
struct HeldOf<Traits> {
  using Type = typename Traits::Held;
};

template <class T>
const T& held_value(const T& value) {
  return value;
}
template <class T>
const T& held_value(const Shared<T>& value) {
  return *value;
}

template <class Traits>
Result<Ref> wrap_value(typename Traits::Value value) {
  using Held = typename HeldOf<Traits>::Type;
  if constexpr (std::is_same_v<Held, typename Traits::Value>) {
    return wrap(Traits::type(), std::move(value));
  } else {
    return wrap(Traits::type(), share(std::move(value)));
  }
}

template <class Traits>
Result<Ref> forms_to_dict(PyObject* self, const BoundArgs&) {
  return Traits::to_dict(held_value(value_of<typename HeldOf<Traits>::Type>(self)));
}

template <class Traits>
Result<Ref> forms_from_dict(PyObject*, const BoundArgs& args) {
  KX_TRY_ASSIGN(dict, argument("dict", to_dict(args[0])));
  KX_TRY_ASSIGN(value, Traits::from_dict(dict));
  return wrap_value<Traits>(std::move(value));
}

template <class Traits>
Result<Ref> forms_to_json(PyObject* self, const BoundArgs&) {
  return Traits::to_json(held_value(value_of<typename HeldOf<Traits>::Type>(self)));
}

template <class Traits>
Result<Ref> forms_from_json(PyObject*, const BoundArgs& args) {
  KX_TRY_ASSIGN(text, argument("json", to_string(args[0])));
  KX_TRY_ASSIGN(value, Traits::from_json(text));
  return wrap_value<Traits>(std::move(value));
}

template <class Traits>
struct FormsMethods {
  static inline const Callable to_dict{
      Signature("to_dict($self)", std::string(Traits::kName) + ".to_dict()", "The dict form."),
      forms_to_dict<Traits>};
  static inline const Callable from_dict{
      Signature("from_dict(dict)", std::string(Traits::kName) + ".from_dict()",
                (std::string(Traits::kNoun) +
                 " from a dict, the form to_dict gives.\n\n"
                 "Parameters\n----------\ndict : dict\n    The dict form.\n\n"
                 "Returns\n-------\n" +
                 Traits::kName +
                 "\n\n"
                 "Raises\n------\n"
                 "TypeError\n    If `dict` is not a dict, or a field has the wrong type.\n"
                 "ValueError\n    If a field's value cannot be used.")
                    .c_str()),
      forms_from_dict<Traits>};
  static inline const Callable to_json{
      Signature("to_json($self)", std::string(Traits::kName) + ".to_json()", "The JSON text."),
      forms_to_json<Traits>};
  static inline const Callable from_json{
      Signature("from_json(json)", std::string(Traits::kName) + ".from_json()",
                (std::string(Traits::kNoun) +
                 " from JSON text, the form to_json gives.\n\n"
                 "Parameters\n----------\njson : str\n    The JSON text.\n\n"
                 "Returns\n-------\n" +
                 Traits::kName +
                 "\n\n"
                 "Raises\n------\n"
                 "TypeError\n    If `json` is not a str, or a field has the wrong type.\n"
                 "ValueError\n    If the text is no JSON or a field's value cannot be used.")
                    .c_str()),
      forms_from_json<Traits>};
};

// Adds to_dict, from_dict (static), to_json and from_json (static) to a class.
template <class Traits>
TypeBuilder& add_forms(TypeBuilder& builder) {
  using M = FormsMethods<Traits>;
  return builder.method(method_def<M::to_dict>())
      .method(static_method(method_def<M::from_dict>()))
      .method(method_def<M::to_json>())
      .method(static_method(method_def<M::from_json>()));
}

}  // namespace korvex::py::sample_set_binding
