// Conversions between Python objects and the sample-set values, shared by the class families.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/core/sample_set/evaluation.hpp"
#include "korvex/core/sample_set/json.hpp"
#include "korvex/core/sample_set/timing.hpp"
#include "korvex/python/expression/convert.hpp"
#include "korvex/python/host/error.hpp"
#include "korvex/python/host/slots.hpp"

namespace korvex::py::sample_set_binding {

using namespace ::korvex::sample_set;

// cannot_convert, to_string and to_u64 come from the expression classes' conversions: one
// message form and one reading of a str and an index for the whole module.
// A dict or subclass.
Result<PyObject*> to_dict(PyObject* object);
// A sequence that is not a str; calls item(element) for each element in order.
template <class F>
Result<void> for_each_item(PyObject* object, F&& item);

Result<std::vector<double>> to_floats(PyObject* object);
Result<std::vector<uint64_t>> to_integers(PyObject* object);
Result<double> to_float(PyObject* object);
Result<Time> to_time(PyObject* object);  // None or a number
Result<FloatMap> to_float_map(PyObject* object);
Result<ForallMap> to_forall_map(PyObject* object);

Result<Ref> from_string(const std::string& text);
Result<Ref> new_dict();
inline Result<Ref> boolean(bool value) { return Ref::borrow(value ? Py_True : Py_False); }
Result<Ref> from_time(const Time& time);
Result<Ref> integer_list(std::span<const uint64_t> values);
Result<Ref> float_list(std::span<const double> values);
// DataFrame columns: a float64 or int64 NumPy array where pandas would infer that type from the
// list of Python numbers, the list itself otherwise (empty, or an int beyond int64).
Result<Ref> float_column(const std::vector<double>& values);
Result<Ref> integer_column(const std::vector<uint64_t>& values);
// A dict of name to 1-D float64 arrays.
Result<Ref> float_array_map(const FloatMap& map);
Result<Ref> forall_array_map(const ForallMap& map);
// Sets dict[key] = value, taking over `value`.
Result<void> set_item(PyObject* dict, const char* key, Result<Ref> value);
Result<void> set_item(PyObject* dict, const std::string& key, Result<Ref> value);

// A new list of `count` objects, the i-th made by item(i) -> Result<Ref>.
template <class F>
Result<Ref> new_list(size_t count, F&& item) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(count)));
  if (!list) return python_error();
  for (size_t i = 0; i < count; ++i) {
    KX_TRY_ASSIGN(value, item(i));
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), value.release());
  }
  return list;
}

// A new dict with, for each name -> entry of `map`, name -> value(entry) -> Result<Ref>.
template <class Map, class F>
Result<Ref> new_dict_of(const Map& map, F&& value) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return python_error();
  for (const auto& [name, entry] : map) KX_TRY(set_item(dict.get(), name, value(entry)));
  return dict;
}

// dict[key] as a new reference, empty when the key is absent. Never borrowed: reading the value
// runs user code (__index__, __float__) that may remove it from the dict.
Result<Ref> dict_get(PyObject* dict, const char* key);

// Whether `text` holds only ASCII bytes.
bool is_ascii(std::string_view text);
// Whether every key of a map is.
template <class Map>
bool keys_ascii(const Map& map) {
  return std::all_of(map.begin(), map.end(), [](const auto& item) { return is_ascii(item.first); });
}

// A str holding the JSON that write(JsonOutput&) -> length writes. When the caller knows the
// text is ASCII (no name holds other bytes) it is written straight into the str, without the
// copy and the UTF-8 decoding of a detour through std::string.
Result<Ref> json_str(bool ascii, const std::function<size_t(JsonOutput&)>& write);

// pandas.DataFrame(columns), pandas imported on each call.
Result<Ref> data_frame(PyObject* columns);
// The DataFrame of the columns that fill(columns) -> Result<void> adds to a new dict.
template <class F>
Result<Ref> data_frame_of(F&& fill) {
  KX_TRY_ASSIGN(columns, new_dict());
  KX_TRY(fill(columns.get()));
  return data_frame(columns.get());
}

// Functions of a small Python text compiled once per process (orjson, the timing spans).
Result<PyObject*> helper_function(const char* name);

template <class F>
Result<void> for_each_item(PyObject* object, F&& item) {
  if (PyUnicode_Check(object)) return type_error("Can't extract `str` to `Vec`");
  if (PyList_Check(object) || PyTuple_Check(object)) {
    Py_ssize_t size = PySequence_Fast_GET_SIZE(object);
    for (Py_ssize_t i = 0; i < size; ++i) {
      // The list may shrink under item(); re-read the size and keep the element alive.
      if (i >= PySequence_Fast_GET_SIZE(object)) break;
      Ref element = Ref::borrow(PySequence_Fast_ITEMS(object)[i]);
      KX_TRY(item(element.get()));
      size = PySequence_Fast_GET_SIZE(object);
    }
    return {};
  }
  if (!PySequence_Check(object)) return cannot_convert(object, "Sequence");
  // Iterated rather than indexed up to len(): a __len__ that overstates (or raises) must not turn
  // into an IndexError from __getitem__.
  Ref iterator = Ref::steal(PyObject_GetIter(object));
  if (!iterator) return python_error();
  while (true) {
    Ref element = Ref::steal(PyIter_Next(iterator.get()));
    if (!element) {
      if (PyErr_Occurred()) return python_error();
      return {};
    }
    KX_TRY(item(element.get()));
  }
}

}  // namespace korvex::py::sample_set_binding
