// SampleSet: record and evaluation shared (never changed in place), measuring time by value, the
// metadata dict by reference; its filters and the timing spans of its metadata. The dict, JSON
// and DataFrame forms are in sample_set_forms.cpp, concatenate in concatenate.cpp.
#include <algorithm>
#include <string>
#include <string_view>

#include "korvex/core/sample_set/json.hpp"
#include "korvex/python/sample_set/classes.hpp"
#include "korvex/python/sample_set/fields.hpp"

namespace korvex::py::sample_set_binding {
namespace {

// The record, evaluation and measuring time are required, and None is no value for any of them;
// the metadata dict is held by reference (a new one when none is given).
Result<Ref> sample_set_new(PyTypeObject* type, const BoundArgs& args) {
  KX_TRY_ASSIGN(core, fields_from_args<SampleSet>(args, NoneArgument::Refused));
  Ref metadata;
  if (PyObject* given = args["metadata"]; given != nullptr && given != Py_None) {
    KX_TRY_ASSIGN(dict, argument("metadata", to_dict(given)));
    metadata = Ref::borrow(dict);
  } else {
    KX_TRY_ASSIGN(dict, new_dict());
    metadata = std::move(dict);
  }
  return wrap(type, SampleSetValue{std::move(core), std::move(metadata)});
}

const Constructor kNew{Signature("SampleSet(record, evaluation, measuring_time, metadata=None)",
                                 "SampleSet.__new__()"),
                       sample_set_new};

Result<Ref> get_metadata(PyObject* self) { return Ref::borrow(sample_set_of(self).metadata.get()); }
Result<void> set_metadata(PyObject* self, PyObject* value) {
  KX_TRY_ASSIGN(dict, to_dict(value));
  sample_set_of(self).metadata = Ref::borrow(dict);
  return {};
}

Result<Tolerance> tolerance(const BoundArgs& args) {
  Tolerance t;
  for (auto [name, value] : {std::pair{"rtol", &t.rtol}, std::pair{"atol", &t.atol}}) {
    if (!args.has(name)) continue;
    KX_TRY_ASSIGN(read, argument(name, to_float(args[name])));
    *value = read;
  }
  return t;
}

Result<Ref> selection(PyObject* self, const std::vector<size_t>& indices) {
  const SampleSetValue& value = sample_set_of(self);
  return wrap_sample_set(select(value.core, indices), value.metadata.get());
}

Result<Ref> feasible(PyObject* self, const BoundArgs& args) {
  KX_TRY_ASSIGN(t, tolerance(args));
  const SampleSetValue& value = sample_set_of(self);
  if (value.core.evaluation->constraint_violations.empty()) {
    return wrap_sample_set(value.core, value.metadata.get());
  }
  KX_TRY_ASSIGN(indices, feasible_indices(*value.core.evaluation, t, true));
  return selection(self, indices);
}

Result<Ref> infeasible(PyObject* self, const BoundArgs& args) {
  KX_TRY_ASSIGN(t, tolerance(args));
  const SampleSetValue& value = sample_set_of(self);
  if (value.core.evaluation->constraint_violations.empty()) return selection(self, {});
  KX_TRY_ASSIGN(indices, feasible_indices(*value.core.evaluation, t, false));
  return selection(self, indices);
}

Result<Ref> lowest(PyObject* self, const BoundArgs& args) {
  KX_TRY_ASSIGN(t, tolerance(args));
  KX_TRY_ASSIGN(indices, lowest_indices(*sample_set_of(self).core.evaluation, t));
  return selection(self, indices);
}

Result<Ref> dense(PyObject* self, const BoundArgs&) {
  const SampleSetValue& value = sample_set_of(self);
  Shared<Record> record = value.core.record;  // a dense record is shared as it is
  if (!is_dense(*record)) {
    KX_TRY_ASSIGN(dense, to_dense(*record));
    record = share(std::move(dense));
  }
  return wrap_sample_set(
      SampleSet{std::move(record), value.core.evaluation, value.core.measuring_time},
      value.metadata.get());
}

// The keys of the metadata items that are root spans (a dict whose "parent_id" is None or "").
Result<Ref> root_span_keys(PyObject* metadata) {
  Ref roots = Ref::steal(PyList_New(0));
  if (!roots) return python_error();
  Ref items = Ref::steal(PyDict_Items(metadata));
  if (!items) return python_error();
  Ref parent_key = Ref::steal(PyUnicode_InternFromString("parent_id"));
  if (!parent_key) return python_error();
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    PyObject* pair = PyList_GET_ITEM(items.get(), i);
    PyObject* key = PyTuple_GET_ITEM(pair, 0);
    PyObject* value = PyTuple_GET_ITEM(pair, 1);
    if (!PyDict_Check(value)) continue;
    PyObject* parent = PyDict_GetItemWithError(value, parent_key.get());
    if (parent == nullptr) {
      if (PyErr_Occurred()) return python_error();
      continue;
    }
    bool root = parent == Py_None || (PyUnicode_Check(parent) && PyUnicode_GET_LENGTH(parent) == 0);
    if (!root) continue;
    if (!PyUnicode_Check(key)) return cannot_convert(key, "str");
    if (PyList_Append(roots.get(), key) < 0) return python_error();
  }
  return roots;
}

Result<Ref> backend_calculation_time(PyObject* self, const BoundArgs&) {
  // Held for the whole call: the span lookups run user code that may replace the metadata.
  Ref metadata = Ref::borrow(sample_set_of(self).metadata.get());
  KX_TRY_ASSIGN(roots, root_span_keys(metadata.get()));
  KX_TRY_ASSIGN(function, helper_function("backend_times"));
  Ref out =
      Ref::steal(PyObject_CallFunctionObjArgs(function, metadata.get(), roots.get(), nullptr));
  if (!out) return python_error();
  return out;
}

const Callable kToDense{
    Signature("to_dense($self)", "SampleSet.to_dense()", "A new sample set whose record is dense."),
    dense};
// The docstring of a filter that takes the two tolerances.
std::string filter_doc(const char* summary) {
  return std::string(summary) +
         "\n\n"
         "Parameters\n----------\n"
         "rtol, atol : float, default 1e-5 and 1e-8\n"
         "    The relative and absolute tolerance within which a violation counts as zero.\n\n"
         "Returns\n-------\nSampleSet\n\n"
         "Raises\n------\n"
         "TypeError\n    If a tolerance is not a number.";
}

const Callable kFeasible{Signature("feasible($self, rtol=1e-5, atol=1e-8)", "SampleSet.feasible()",
                                   filter_doc("A new sample set of the feasible samples.").c_str()),
                         feasible};
const Callable kInfeasible{
    Signature("infeasible($self, rtol=1e-5, atol=1e-8)", "SampleSet.infeasible()",
              filter_doc("A new sample set of the infeasible samples.").c_str()),
    infeasible};
const Callable kLowest{
    Signature(
        "lowest($self, rtol=1e-5, atol=1e-8)", "SampleSet.lowest()",
        filter_doc("A new sample set of the feasible samples with the lowest objective.").c_str()),
    lowest};
const Callable kIsDense{
    Signature("is_dense($self)", "SampleSet.is_dense()", "True if the record is dense."),
    [](PyObject* self, const BoundArgs&) {
      return boolean(is_dense(*sample_set_of(self).core.record));
    }};
const Callable kIsSparse{
    Signature("is_sparse($self)", "SampleSet.is_sparse()", "True if the record is sparse."),
    [](PyObject* self, const BoundArgs&) {
      return boolean(!is_dense(*sample_set_of(self).core.record));
    }};
const Callable kBackendTime{
    Signature("get_backend_calculation_time($self)", "SampleSet.get_backend_calculation_time()",
              "The solving service's step times, from the timing spans in the metadata."),
    backend_calculation_time};

PyObject* sample_set_repr(PyObject* self) {
  return guard([&]() -> Result<Ref> {
    const SampleSetValue& value = sample_set_of(self);
    std::string text = "SampleSet(record=" + record_text(*value.core.record) +
                       ", evaluation=" + evaluation_text(*value.core.evaluation) +
                       ", measuring_time=" + measuring_time_text(value.core.measuring_time) +
                       ", metadata=";
    // Held while str() runs: a __repr__ inside may replace this object's metadata.
    Ref held = Ref::borrow(value.metadata.get());
    PyObject* metadata = held.get();
    Ref shown = Ref::steal(PyObject_Str(metadata));
    if (!shown) {
      PyErr_WriteUnraisable(metadata);
      text += std::string("<unprintable ") + short_type_name(Py_TYPE(metadata)) + " object>)";
      return from_string(text);
    }
    // Joined as str objects: the text str() gave may hold what UTF-8 cannot (a lone surrogate
    // from a user's __repr__), and it is shown as given.
    KX_TRY_ASSIGN(head, from_string(text));
    Ref joined = Ref::steal(PyUnicode_Concat(head.get(), shown.get()));
    if (!joined) return python_error();
    Ref tail = Ref::steal(PyUnicode_FromString(")"));
    if (!tail) return python_error();
    Ref out = Ref::steal(PyUnicode_Concat(joined.get(), tail.get()));
    if (!out) return python_error();
    return out;
  });
}

PyObject* sample_set_compare(PyObject* self, PyObject* other, int op) {
  return guard([&]() -> Result<Ref> {
    if (!PyObject_TypeCheck(other, sample_set_type())) return Ref::borrow(Py_NotImplemented);
    if (op != Py_EQ && op != Py_NE) return equality_result(false, op, "SampleSet");
    const SampleSetValue& a = sample_set_of(self);
    const SampleSetValue& b = sample_set_of(other);
    bool equal = a.core == b.core;
    if (equal) {
      // Held while == runs: an __eq__ inside may replace either object's metadata.
      Ref left = Ref::borrow(a.metadata.get());
      Ref right = Ref::borrow(b.metadata.get());
      // Python's == itself, even for one shared dict: a subclass's __eq__ has the say, and its
      // exceptions propagate (RichCompareBool would answer true for the same object unasked).
      Ref outcome = Ref::steal(PyObject_RichCompare(left.get(), right.get(), Py_EQ));
      if (!outcome) return python_error();
      int same = PyObject_IsTrue(outcome.get());
      if (same < 0) return python_error();
      equal = same == 1;
    }
    return equality_result(equal, op, "SampleSet");
  });
}

// The metadata dict may hold the sample set itself, so the class takes part in garbage
// collection: a cycle through the metadata is found and broken by replacing the dict.
void sample_set_dealloc(PyObject* self) {
  PyObject_GC_UnTrack(self);
  wrapper_dealloc<SampleSetValue>(self);
}

int sample_set_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(value_of<SampleSetValue>(self).metadata.get());
  Py_VISIT(Py_TYPE(self));
  return 0;
}

int sample_set_clear(PyObject* self) {
  Ref empty = Ref::steal(PyDict_New());
  if (!empty) {
    PyErr_Clear();
    return 0;
  }
  value_of<SampleSetValue>(self).metadata = std::move(empty);
  return 0;
}

PyTypeObject* build() {
  TypeBuilder builder = wrapper_type<SampleSetValue>(
      "SampleSet",
      "What a solve returns: the samples, their evaluation, the measured times and "
      "free-form metadata (a dict held by reference).\n\n"
      "Parameters\n----------\n"
      "record : Record\n    The samples.\n"
      "evaluation : Evaluation\n    What evaluating the model on them gave.\n"
      "measuring_time : MeasuringTime\n    The measured times.\n"
      "metadata : dict, optional\n    Free-form metadata, kept as the dict itself.\n\n"
      "Raises\n------\n"
      "TypeError\n    If an argument has the wrong class.",
      &kNew.sig);
  builder.flags(Py_TPFLAGS_HAVE_GC)
      .slot(Py_tp_dealloc, reinterpret_cast<void*>(sample_set_dealloc))
      .slot(Py_tp_traverse, reinterpret_cast<void*>(sample_set_traverse))
      .slot(Py_tp_clear, reinterpret_cast<void*>(sample_set_clear))
      .slot(Py_tp_new, reinterpret_cast<void*>(constructor<kNew>))
      .slot(Py_tp_repr, reinterpret_cast<void*>(sample_set_repr))
      .slot(Py_tp_str, reinterpret_cast<void*>(sample_set_repr))
      .slot(Py_tp_richcompare, reinterpret_cast<void*>(sample_set_compare));
  add_field_properties<SampleSet>(builder, std::array{"The Record of the samples. Settable.",
                                                      "The Evaluation of the samples. Settable.",
                                                      "The MeasuringTime of the solve. Settable."});
  builder
      .property("metadata", property_getter<get_metadata>, property_setter<set_metadata>,
                "Free-form metadata: the dict itself, held by reference. Settable with a dict.")
      .method(method_def<kToDense>())
      .method(method_def<kFeasible>())
      .method(method_def<kInfeasible>())
      .method(method_def<kLowest>())
      .method(method_def<kIsDense>())
      .method(method_def<kIsSparse>())
      .method(method_def<kBackendTime>());
  add_sample_set_forms(builder);
  return builder.build();
}

}  // namespace

Result<Ref> wrap_sample_set(SampleSet core, PyObject* metadata) {
  return wrap(sample_set_type(), SampleSetValue{std::move(core), Ref::borrow(metadata)});
}

Result<Ref> wrap_sample_set(SampleSet core, Ref metadata) {
  return wrap(sample_set_type(), SampleSetValue{std::move(core), std::move(metadata)});
}

PyTypeObject* sample_set_type() {
  static PyTypeObject* type = build();
  return type;
}

KX_REGISTER_CLASS("SampleSet", sample_set_type);

}  // namespace korvex::py::sample_set_binding
