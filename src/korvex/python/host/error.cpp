/*
 * Moves failures between the core Error values and the CPython error indicator. raise and
 * set_error put an Error into the indicator, and python_error marks an exception that is already
 * pending, so most helpers here report failure by leaving the indicator set and returning that
 * marker. decorate_argument and describe_exception_chain build on fetch_exception and on the
 * ordinary-exception rule that pending_is_ordinary applies. raise_cpp_exception must run inside a
 * catch handler, as guard calls it.
 */
#include "korvex/python/host/error.hpp"

#include <stdexcept>

namespace korvex::py {

// A function-local static, so every caller sees the one table; its fields stay null until module
// initialisation fills them.
ExceptionClasses& exception_classes() {
  static ExceptionClasses classes;
  return classes;
}

PyObject* exception_class(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Modeling:
      return exception_classes().modeling;
    case ErrorKind::Type:
      return PyExc_TypeError;
    case ErrorKind::Value:
      return PyExc_ValueError;
    case ErrorKind::Index:
      return PyExc_IndexError;
    case ErrorKind::ZeroDivision:
      return PyExc_ZeroDivisionError;
    case ErrorKind::Attribute:
      return PyExc_AttributeError;
    case ErrorKind::Recursion:
      return PyExc_RecursionError;
    case ErrorKind::Overflow:
      return PyExc_OverflowError;
    case ErrorKind::Runtime:
      return PyExc_RuntimeError;
    case ErrorKind::Import:
      return PyExc_ImportError;
    case ErrorKind::ProtobufSerialization:
      return exception_classes().protobuf_serialization;
    case ErrorKind::ProtobufDeserialization:
      return exception_classes().protobuf_deserialization;
    // PythonSet has no class because its exception is already pending, and raise handles it before
    // asking here.
    case ErrorKind::PythonSet:
      return nullptr;
  }
  // Reached only for a value outside the listed enumerators.
  return PyExc_SystemError;
}

void raise(const Error& error) {
  if (error.kind == ErrorKind::PythonSet) {
    // An entry point must not report failure with no exception set, so a missing exception becomes
    // a SystemError.
    if (!PyErr_Occurred()) {
      PyErr_SetString(PyExc_SystemError, "korvex: an error was reported without an exception");
    }
    return;
  }
  PyObject* type = exception_class(error.kind);
  // Covers PythonSet and a module exception class that is still null.
  if (type == nullptr) type = PyExc_SystemError;
  // The "replace" handler substitutes invalid UTF-8 sequences, so a malformed message still yields
  // text.
  Ref message = Ref::steal(PyUnicode_DecodeUTF8(
      error.message.data(), static_cast<Py_ssize_t>(error.message.size()), "replace"));
  // Decoding failed; its own exception is left pending instead of the intended one.
  if (!message) return;
  PyErr_SetObject(type, message.get());
}

Error set_error(PyObject* type, std::string_view message) {
  Ref text = Ref::steal(
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (text) PyErr_SetObject(type, text.get());
  return python_error();
}

bool pending_is_ordinary() {
  PyObject* pending = PyErr_Occurred();
  if (pending == nullptr) return true;
  // KeyboardInterrupt and SystemExit derive from BaseException but not from Exception, so they are
  // never ordinary.
  return PyErr_GivenExceptionMatches(pending, PyExc_Exception) &&
         !PyErr_GivenExceptionMatches(pending, PyExc_MemoryError);
}

bool clear_if_ordinary() {
  if (!pending_is_ordinary()) return false;
  PyErr_Clear();
  return true;
}

Ref fetch_exception() {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return Ref();
  // Normalisation turns a pending class and argument into an exception instance, and the traceback
  // is attached to that instance so it survives releasing the separate type and traceback
  // references.
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value != nullptr && traceback != nullptr) PyException_SetTraceback(value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  return Ref::steal(value);
}

static Result<std::string> object_text(PyObject* object) {
  Ref text = Ref::steal(PyObject_Str(object));
  // A failing str(), or a failed UTF-8 encoding of its result, shows as a placeholder; an
  // interrupt, exit or MemoryError is returned instead by KX_FALL_THROUGH.
  if (!text) {
    KX_FALL_THROUGH();
    return std::string("<unprintable>");
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text.get(), &size);
  if (data == nullptr) {
    KX_FALL_THROUGH();
    return std::string("<unprintable>");
  }
  return std::string(data, static_cast<size_t>(size));
}

Result<std::string> describe_exception_chain(PyObject* exception) {
  std::string out;
  int guard_count = 0;
  // Follows __cause__ only, for at most 64 links, so a cyclic chain still ends; e.g.
  // ValueError('bad') raised from KeyError('k') gives "ValueError: bad, caused by KeyError: 'k'".
  for (PyObject* e = exception; e != nullptr && guard_count < 64; ++guard_count) {
    if (!out.empty()) out += ", caused by ";
    out += short_type_name(Py_TYPE(e));
    out += ": ";
    KX_TRY_ASSIGN(text, object_text(e));
    out += text;
    Ref cause = Ref::steal(PyException_GetCause(e));
    e = cause.get();  // still alive: the exception holds its own reference to the cause
  }
  return out;
}

Error decorate_argument(const char* name, Error error) {
  Ref original;
  // A core TypeError is made into a real TypeError instance so it can serve as __cause__; e.g.
  // name "x" and message "expected int" raise TypeError("argument 'x': expected int").
  if (error.kind == ErrorKind::Type) {
    Ref text = Ref::steal(PyUnicode_DecodeUTF8(
        error.message.data(), static_cast<Py_ssize_t>(error.message.size()), "replace"));
    if (!text) return python_error();
    original = Ref::steal(PyObject_CallOneArg(PyExc_TypeError, text.get()));
    if (!original) return python_error();
  } else if (error.kind == ErrorKind::PythonSet && PyErr_ExceptionMatches(PyExc_TypeError)) {
    original = fetch_exception();
    if (!original) return python_error();
  } else {
    return error;
  }
  KX_TRY_ASSIGN(original_text, object_text(original.get()));
  std::string message = std::string("argument '") + name + "': " + original_text;
  Ref text = Ref::steal(
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (!text) return python_error();
  Ref decorated = Ref::steal(PyObject_CallOneArg(PyExc_TypeError, text.get()));
  if (!decorated) return python_error();
  PyException_SetCause(decorated.get(), original.release());  // steals the reference
  PyErr_SetObject(PyExc_TypeError, decorated.get());
  return python_error();
}

void raise_cpp_exception() {
  try {
    // Rethrows the active exception to sort it by type; with no active exception, the language
    // calls std::terminate.
    throw;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::length_error&) {
    // A container asked for more elements than it can hold: out of memory, not an internal fault.
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_Format(PyExc_SystemError, "korvex internal error: %s", e.what());
  } catch (...) {
    PyErr_SetString(PyExc_SystemError, "korvex internal error");
  }
}

}  // namespace korvex::py
