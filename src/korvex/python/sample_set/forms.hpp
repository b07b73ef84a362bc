// The dict and JSON methods that Record, Evaluation and the timing classes share, made from each
// class's own conversions so the binding code is written once.
#pragma once

#include <string>

#include "korvex/python/sample_set/classes.hpp"
#include "korvex/python/sample_set/convert.hpp"
#include "korvex/python/sample_set/fields.hpp"

namespace korvex::py::sample_set_binding {

// Traits: kName, kNoun (for docstrings), Value, type(), text(const Value&) -> std::string (the
// repr), to_dict(const Value&) -> Result<Ref>, from_dict(PyObject*) -> Result<Value>,
// to_json(const Value&) -> Result<Ref>, from_json(const std::string&) -> Result<Value>.

template <class Traits>
Result<Ref> wrap_value(typename Traits::Value value) {
  using Value = typename Traits::Value;
  if constexpr (kHeldShared<Value>) {
    return wrap(Traits::type(), share(std::move(value)));
  } else {
    return wrap(Traits::type(), std::move(value));
  }
}

template <class Traits>
Result<Ref> forms_to_dict(PyObject* self, const BoundArgs&) {
  return Traits::to_dict(held<typename Traits::Value>(self));
}

template <class Traits>
Result<Ref> forms_to_json(PyObject* self, const BoundArgs&) {
  return Traits::to_json(held<typename Traits::Value>(self));
}

// from_dict and from_json: the argument `name` checked by `check`, read by `read`, wrapped.
template <class Traits, class Check, class Read>
Result<Ref> forms_read(const BoundArgs& args, const char* name, Check&& check, Read&& read) {
  KX_TRY_ASSIGN(input, argument(name, check(args[name])));
  KX_TRY_ASSIGN(value, read(input));
  return wrap_value<Traits>(std::move(value));
}

template <class Traits>
Result<Ref> forms_from_dict(PyObject*, const BoundArgs& args) {
  return forms_read<Traits>(args, "dict", to_dict, Traits::from_dict);
}

template <class Traits>
Result<Ref> forms_from_json(PyObject*, const BoundArgs& args) {
  return forms_read<Traits>(args, "json", to_string, Traits::from_json);
}

template <class Traits>
PyObject* forms_repr(PyObject* self) {
  return guard([&]() { return from_string(Traits::text(held<typename Traits::Value>(self))); });
}

// == and != compare the values; the orderings are refused.
template <class Traits>
PyObject* forms_compare(PyObject* self, PyObject* other, int op) {
  return guard([&]() -> Result<Ref> {
    if (!PyObject_TypeCheck(other, Traits::type())) return Ref::borrow(Py_NotImplemented);
    using Value = typename Traits::Value;
    return equality_result(held<Value>(self) == held<Value>(other), op, Traits::kName);
  });
}

// What the docstrings of from_dict and from_json say about their form.
struct FormDoc {
  const char* source;     // "a dict"
  const char* writer;     // "to_dict"
  const char* argument;   // "dict"
  const char* type;       // "dict"
  const char* described;  // "The dict form."
  const char* unusable;   // "a field's value"
};
inline constexpr FormDoc kDictDoc{"a dict", "to_dict",        "dict",
                                  "dict",   "The dict form.", "a field's value"};
inline constexpr FormDoc kJsonDoc{"JSON text",      "to_json",
                                  "json",           "str",
                                  "The JSON text.", "the text is no JSON or a field's value"};

// `noun` ("A record") read from the form, returning an instance of `class_name`.
inline std::string from_form_doc(const FormDoc& form, const char* noun, const char* class_name) {
  return std::string(noun) + " from " + form.source + ", the form " + form.writer +
         " gives.\n\nParameters\n----------\n" + form.argument + " : " + form.type + "\n    " +
         form.described + "\n\nReturns\n-------\n" + class_name +
         "\n\nRaises\n------\nTypeError\n    If `" + form.argument + "` is not a " + form.type +
         ", or a field has the wrong type.\nValueError\n    If " + form.unusable +
         " cannot be used.";
}

template <class Traits>
struct FormsMethods {
  static inline const Callable to_dict{
      Signature("to_dict($self)", std::string(Traits::kName) + ".to_dict()", "The dict form."),
      forms_to_dict<Traits>};
  static inline const Callable from_dict{
      Signature("from_dict(dict)", std::string(Traits::kName) + ".from_dict()",
                from_form_doc(kDictDoc, Traits::kNoun, Traits::kName).c_str()),
      forms_from_dict<Traits>};
  static inline const Callable to_json{
      Signature("to_json($self)", std::string(Traits::kName) + ".to_json()", "The JSON text."),
      forms_to_json<Traits>};
  static inline const Callable from_json{
      Signature("from_json(json)", std::string(Traits::kName) + ".from_json()",
                from_form_doc(kJsonDoc, Traits::kNoun, Traits::kName).c_str()),
      forms_from_json<Traits>};
};

// Adds the repr (also the str), == and !=, to_dict, from_dict (static), to_json and from_json
// (static) to a class.
template <class Traits>
TypeBuilder& add_forms(TypeBuilder& builder) {
  using M = FormsMethods<Traits>;
  return builder.slot(Py_tp_repr, reinterpret_cast<void*>(forms_repr<Traits>))
      .slot(Py_tp_str, reinterpret_cast<void*>(forms_repr<Traits>))
      .slot(Py_tp_richcompare, reinterpret_cast<void*>(forms_compare<Traits>))
      .method(method_def<M::to_dict>())
      .method(static_method(method_def<M::from_dict>()))
      .method(method_def<M::to_json>())
      .method(static_method(method_def<M::from_json>()));
}

}  // namespace korvex::py::sample_set_binding
