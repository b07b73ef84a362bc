// The `__qualname__` of an object's type, as the analysis functions name types in messages.
#pragma once

#include <string>

#include "korvex/core/error.hpp"
#include "korvex/python/host/error.hpp"

namespace korvex::py {

// The qualified name of `type`, or `fallback` when it cannot be read as text. An interrupt or
// exit raised while it is read stays pending and is the result.
inline Result<std::string> qualname_of(PyTypeObject* type, const std::string& fallback) {
  Ref name = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__qualname__"));
  if (name && PyUnicode_Check(name.get())) {
    Py_ssize_t size = 0;
    if (const char* text = PyUnicode_AsUTF8AndSize(name.get(), &size)) {
      return std::string(text, static_cast<size_t>(size));
    }
  }
  if (!clear_if_ordinary()) return python_error();
  return fallback;
}

}  // namespace korvex::py
