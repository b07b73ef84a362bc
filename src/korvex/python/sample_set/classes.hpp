// The sample-set classes as the other files of this family see them: their type objects and the
// conversions between their Python objects and core values.
#pragma once

#include "korvex/core/sample_set/sample_set.hpp"
#include "korvex/python/host/type.hpp"

namespace korvex::py::sample_set_binding {

using namespace ::korvex::sample_set;

PyTypeObject* record_type();
PyTypeObject* evaluation_type();
PyTypeObject* solving_time_type();
PyTypeObject* system_time_type();
PyTypeObject* measuring_time_type();
PyTypeObject* sample_set_type();

// Record and Evaluation objects hold their value shared (Shared<Record>, Shared<Evaluation>): a
// getter hands out the same value in a new object, and a setter replaces the object's own pointer
// (writable()), so what one object shows never changes through another.
inline const Record& record_of(PyObject* object) { return *value_of<Shared<Record>>(object); }
inline const Evaluation& evaluation_of(PyObject* object) {
  return *value_of<Shared<Evaluation>>(object);
}

// The value behind a SampleSet: the core value and the metadata dict, held by reference.
struct SampleSetValue {
  SampleSet core;
  Ref metadata;
};

inline SampleSetValue& sample_set_of(PyObject* object) { return value_of<SampleSetValue>(object); }

// A new SampleSet object holding `core`, sharing the metadata dict `metadata` (borrowed) or
// taking over `metadata`.
Result<Ref> wrap_sample_set(SampleSet core, PyObject* metadata);
Result<Ref> wrap_sample_set(SampleSet core, Ref metadata);

// Adds the dict, JSON and DataFrame methods to the SampleSet class.
void add_sample_set_forms(TypeBuilder& builder);

// Whether every name in the value (variables, constraints, penalties) is ASCII, so that its JSON
// can be written straight into a str.
bool names_ascii(const Record& record);
bool names_ascii(const Evaluation& evaluation);

// Reads a solution dict (sparse tried first, then dense).
Result<Solution> solution_from_python(PyObject* object);

// Dict forms.
Result<Ref> record_to_dict(const Record& record);
Result<Record> record_from_dict(PyObject* dict);
Result<Ref> evaluation_to_dict(const Evaluation& evaluation);
Result<Evaluation> evaluation_from_dict(PyObject* dict);
Result<Ref> measuring_time_to_dict(const MeasuringTime& time);
Result<MeasuringTime> measuring_time_from_dict(PyObject* dict);

// DataFrame forms, and the columns each adds to a dict of columns.
Result<Ref> record_to_pandas(const Record& record);
Result<Ref> evaluation_to_pandas(const Evaluation& evaluation);
Result<void> record_columns(const Record& record, PyObject* columns);
Result<void> evaluation_columns(const Evaluation& evaluation, PyObject* columns);

// A Python object of one of the classes, or the "cannot be converted" TypeError.
template <class T>
Result<T> value_as(PyObject* object, PyTypeObject* type, const char* class_name);

}  // namespace korvex::py::sample_set_binding

#include "korvex/python/sample_set/convert.hpp"

namespace korvex::py::sample_set_binding {

template <class T>
Result<T> value_as(PyObject* object, PyTypeObject* type, const char* class_name) {
  if (type == nullptr) return python_error();
  if (!PyObject_TypeCheck(object, type)) return cannot_convert(object, class_name);
  return value_of<T>(object);
}

}  // namespace korvex::py::sample_set_binding
