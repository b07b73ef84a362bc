/*
 * Parses a text signature once into an ordered parameter list with positional and required counts,
 * then binds each call into a fixed array of borrowed argument pointers, one slot per parameter.
 * Both entry points, fast for vectorcall and tuple for tuple-and-dict calls, run bind_positional,
 * then bind_keyword for each keyword, then check_missing, so a keyword repeating a positional
 * argument is caught as a duplicate. Each binding failure becomes a TypeError worded like the
 * interpreter's own.
 */
#include "korvex/python/host/args.hpp"

#include <cstring>
#include <stdexcept>

#include "korvex/python/host/error.hpp"

namespace korvex::py {

// For "Placeholder(name, *, ndim=0, latex=None, description=None)": name_ is "Placeholder", name
// is required and positional, the other three are optional and keyword-only, so positional_ and
// required_positional_ are both 1. Items are split at commas and trimmed of spaces, and whatever
// follows '=' is dropped.
Signature::Signature(std::string text, std::string function, const char* doc)
    : text_(std::move(text)), function_(std::move(function)) {
  doc_ = text_ + "\n--\n\n" + (doc != nullptr ? doc : "");
  size_t open = text_.find('(');
  size_t close = text_.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) {
    throw std::logic_error("malformed text signature: " + text_);
  }
  name_ = text_.substr(0, open);
  bool keyword_only = false;
  size_t pos = open + 1;
  while (pos < close) {
    size_t end = text_.find(',', pos);
    if (end == std::string::npos || end > close) end = close;
    std::string item = text_.substr(pos, end - pos);
    pos = end + 1;
    size_t first = item.find_first_not_of(' ');
    // An all-space item, as inside "f()", adds no parameter.
    if (first == std::string::npos) continue;
    item = item.substr(first, item.find_last_not_of(' ') - first + 1);
    if (item[0] == '$') continue;  // $self / $type are not bound
    if (item == "*") {
      keyword_only = true;
      continue;
    }
    // A *args item lets the call take extra positional arguments and makes the later parameters
    // keyword-only, as '*' alone does.
    if (item[0] == '*') {
      varargs_ = true;
      keyword_only = true;
      continue;
    }
    Param param;
    size_t eq = item.find('=');
    param.name = item.substr(0, eq);
    param.required = eq == std::string::npos;
    param.keyword_only = keyword_only;
    if (!keyword_only) {
      ++positional_;
      if (param.required) ++required_positional_;
    }
    params_.push_back(std::move(param));
  }
  // BoundArgs stores one slot per parameter in an array of kMaxParams, so a signature with more is
  // refused when it is built.
  if (params_.size() > static_cast<size_t>(kMaxParams)) {
    throw std::logic_error("too many parameters: " + text_);
  }
}

static std::string quoted_list(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    // One name gives 'a'; two give 'a' and 'b'; three give 'a', 'b', and 'c'.
    if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    out += "'" + names[i] + "'";
  }
  return out;
}

// With min 1, max 3 and four given: "f() takes from 1 to 3 positional arguments but 4 were given".
static Error too_many_positional(const Signature& sig, int min, int max, Py_ssize_t given) {
  std::string message = sig.function() + " takes ";
  if (min == max) {
    message += std::to_string(max);
  } else {
    message += "from " + std::to_string(min) + " to " + std::to_string(max);
  }
  message += " positional arguments but " + std::to_string(given) +
             (given == 1 ? " was given" : " were given");
  return type_error(std::move(message));
}

Result<void> BoundArgs::bind_keyword(const Signature& sig, PyObject* key, PyObject* value) {
  Py_ssize_t size = 0;
  const char* name = PyUnicode_AsUTF8AndSize(key, &size);
  if (name == nullptr) {
    // A name that UTF-8 cannot hold (a lone surrogate) names no parameter either.
    KX_FALL_THROUGH();
    Ref escaped = Ref::steal(PyUnicode_AsEncodedString(key, "utf-8", "backslashreplace"));
    if (!escaped) return python_error();
    return type_error(sig.function() + " got an unexpected keyword argument '" +
                      PyBytes_AS_STRING(escaped.get()) + "'");
  }
  const auto& params = sig.params();
  for (size_t i = 0; i < params.size(); ++i) {
    // Names are compared as UTF-8 bytes against every parameter, positional ones included, so a
    // positional parameter may also be given by keyword.
    if (params[i].name.size() == static_cast<size_t>(size) &&
        std::memcmp(params[i].name.data(), name, static_cast<size_t>(size)) == 0) {
      // A slot already filled, by position or by an earlier keyword, makes this value a duplicate.
      if (values_[i] != nullptr) {
        return type_error(sig.function() + " got multiple values for argument '" + params[i].name +
                          "'");
      }
      values_[i] = value;
      return {};
    }
  }
  return type_error(sig.function() + " got an unexpected keyword argument '" +
                    std::string(name, static_cast<size_t>(size)) + "'");
}

Result<void> BoundArgs::check_missing(const Signature& sig) {
  const auto& params = sig.params();
  // Missing positional arguments are reported before keyword-only ones; only the first group with
  // a gap appears in the message.
  for (bool keyword_only : {false, true}) {
    std::vector<std::string> missing;
    for (size_t i = 0; i < params.size(); ++i) {
      if (params[i].keyword_only == keyword_only && params[i].required && values_[i] == nullptr) {
        missing.push_back(params[i].name);
      }
    }
    if (!missing.empty()) {
      return type_error(sig.function() + " missing " + std::to_string(missing.size()) +
                        " required " + (keyword_only ? "keyword" : "positional") +
                        (missing.size() == 1 ? " argument: " : " arguments: ") +
                        quoted_list(missing));
    }
  }
  return {};
}

Result<void> BoundArgs::bind_positional(const Signature& sig, PyObject* const* items,
                                        Py_ssize_t nargs) {
  // sig_ is set first because operator[] looks names up through it.
  sig_ = &sig;
  if (nargs > sig.positional_) {
    if (!sig.varargs_) {
      return too_many_positional(sig, sig.required_positional_, sig.positional_, nargs);
    }
    // With positional_ 2, a *args signature and five arguments, slots 0 and 1 take the first two
    // and varargs_ points at the other three.
    varargs_ = items + sig.positional_;
    varargs_count_ = nargs - sig.positional_;
  }
  Py_ssize_t taken = nargs < sig.positional_ ? nargs : sig.positional_;
  for (Py_ssize_t i = 0; i < taken; ++i) values_[i] = items[i];
  return {};
}

Result<BoundArgs> BoundArgs::fast(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  BoundArgs bound;
  KX_TRY(bound.bind_positional(sig, args, nargs));
  if (kwnames != nullptr) {
    Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < count; ++k) {
      // In a vectorcall, keyword values follow the nargs positional values in args, in the order
      // of kwnames.
      KX_TRY(bound.bind_keyword(sig, PyTuple_GET_ITEM(kwnames, k), args[nargs + k]));
    }
  }
  KX_TRY(bound.check_missing(sig));
  return bound;
}

Result<BoundArgs> BoundArgs::tuple(const Signature& sig, PyObject* args, PyObject* kwargs) {
  BoundArgs bound;
  // A null args tuple binds as no positional arguments.
  Py_ssize_t nargs = args != nullptr ? PyTuple_GET_SIZE(args) : 0;
  PyObject* const* items = args != nullptr ? &PyTuple_GET_ITEM(args, 0) : nullptr;
  KX_TRY(bound.bind_positional(sig, items, nargs));
  if (kwargs != nullptr) {
    bound.kwargs_ = Ref::steal(PyDict_Copy(kwargs));
    if (!bound.kwargs_) return python_error();
    PyObject *key = nullptr, *value = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(bound.kwargs_.get(), &pos, &key, &value)) {
      KX_TRY(bound.bind_keyword(sig, key, value));
    }
  }
  KX_TRY(bound.check_missing(sig));
  return bound;
}

int Signature::index_of(std::string_view name) const {
  for (size_t i = 0; i < params_.size(); ++i) {
    if (params_[i].name == name) return static_cast<int>(i);
  }
  throw std::logic_error(function_ + " has no parameter '" + std::string(name) + "'");
}

Error decorate_argument_error(const char* name, Error error) {
  return decorate_argument(name, std::move(error));
}

}  // namespace korvex::py
