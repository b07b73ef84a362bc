// What every class family builds the same way: str objects and booleans, the str/repr slot of a
// class whose text comes from its value, and the comparison slot of a class whose objects
// compare for equality only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "korvex/python/host/type.hpp"

namespace korvex::py {

// A new str from UTF-8 text.
Result<Ref> new_string(std::string_view text);
// A new str, or None for an absent text.
Result<Ref> new_optional_string(const std::optional<std::string>& text);
// True or False.
inline Result<Ref> boolean(bool value) { return Ref::borrow(value ? Py_True : Py_False); }

// tp_str or tp_repr of a Wrapper<T> class whose text is Text(value).
template <class T, std::string (*Text)(const T&)>
PyObject* text_slot(PyObject* self) {
  return guard([&]() -> Result<Ref> { return new_string(Text(value_of<T>(self))); });
}

// What == and != answer for `equal`; an ordering (<, <=, >, >=) raises the TypeError
// "Comparison '<' not supported for {class_name}".
Result<Ref> equality_result(bool equal, int op, const char* class_name);

// tp_richcompare of a class whose objects compare for equality only. An object of another class
// gives NotImplemented; Equal (which may run Python code, hence the Result) decides == and != and
// is not asked for an ordering, which raises TypeError naming the class.
template <PyTypeObject* (*Type)(), Result<bool> (*Equal)(PyObject*, PyObject*)>
PyObject* equality_slot(PyObject* self, PyObject* other, int op) {
  return guard([&]() -> Result<Ref> {
    if (!PyObject_TypeCheck(other, Type())) return Ref::borrow(Py_NotImplemented);
    bool equal = false;
    if (op == Py_EQ || op == Py_NE) {
      KX_TRY_ASSIGN(answer, Equal(self, other));
      equal = answer;
    }
    return equality_result(equal, op, short_type_name(Py_TYPE(self)));
  });
}

// The Equal of equality_slot for a Wrapper<T> whose values compare with ==.
template <class T>
Result<bool> values_equal(PyObject* a, PyObject* b) {
  return value_of<T>(a) == value_of<T>(b);
}

}  // namespace korvex::py
