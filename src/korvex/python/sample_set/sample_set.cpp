// SampleSet: record and evaluation shared (never changed in place), measuring time by value, the
// metadata dict by reference;
// its filters, conversions and the module function concatenate.
#include <algorithm>
#include <string_view>

#include "korvex/core/sample_set/json.hpp"
#include "korvex/python/sample_set/classes.hpp"

namespace korvex::py::sample_set_binding {
namespace {

SampleSetValue& self_value(PyObject* self) { return value_of<SampleSetValue>(self); }

Result<Ref> new_dict() {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return python_error();
  return dict;
}

// A new SampleSet sharing `metadata`.
Result<Ref> wrap_sample_set(SampleSet core, PyObject* metadata) {
  return wrap(sample_set_type(), SampleSetValue{std::move(core), Ref::borrow(metadata)});
}

Result<Ref> wrap_sample_set(SampleSet core, Ref metadata) {
  return wrap(sample_set_type(), SampleSetValue{std::move(core), std::move(metadata)});
}

Result<PyObject*> metadata_dict(PyObject* object) {
  if (!PyDict_Check(object)) return cannot_convert(object, "dict");
  return object;
}

const Signature kNew("SampleSet(record, evaluation, measuring_time, metadata=None)",
                     "SampleSet.__new__()");

PyObject* sample_set_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guard([&]() -> Result<Ref> {
    KX_TRY_ASSIGN(bound, BoundArgs::tuple(kNew, args, kwargs));
    KX_TRY_ASSIGN(record,
                  argument("record", value_as<Shared<Record>>(bound[0], record_type(), "Record")));
    KX_TRY_ASSIGN(evaluation,
                  argument("evaluation", value_as<Shared<Evaluation>>(bound[1], evaluation_type(),
                                                                      "Evaluation")));
    KX_TRY_ASSIGN(
        time, argument("measuring_time",
                       value_as<MeasuringTime>(bound[2], measuring_time_type(), "MeasuringTime")));
    Ref metadata;
    if (bound.has(3) && bound[3] != Py_None) {
      KX_TRY_ASSIGN(dict, argument("metadata", metadata_dict(bound[3])));
      metadata = Ref::borrow(dict);
    } else {
      KX_TRY_ASSIGN(dict, new_dict());
      metadata = std::move(dict);
    }
    return wrap(type, SampleSetValue{SampleSet{std::move(record), std::move(evaluation), time},
                                     std::move(metadata)});
  });
}

Result<Ref> get_record(PyObject* self) { return wrap(record_type(), self_value(self).core.record); }
Result<void> set_record(PyObject* self, PyObject* value) {
  KX_TRY_ASSIGN(record, value_as<Shared<Record>>(value, record_type(), "Record"));
  self_value(self).core.record = std::move(record);
  return {};
}
Result<Ref> get_evaluation(PyObject* self) {
  return wrap(evaluation_type(), self_value(self).core.evaluation);
}
Result<void> set_evaluation(PyObject* self, PyObject* value) {
  KX_TRY_ASSIGN(evaluation, value_as<Shared<Evaluation>>(value, evaluation_type(), "Evaluation"));
  self_value(self).core.evaluation = std::move(evaluation);
  return {};
}
Result<Ref> get_measuring_time(PyObject* self) {
  return wrap(measuring_time_type(), self_value(self).core.measuring_time);
}
Result<void> set_measuring_time(PyObject* self, PyObject* value) {
  KX_TRY_ASSIGN(time, value_as<MeasuringTime>(value, measuring_time_type(), "MeasuringTime"));
  self_value(self).core.measuring_time = time;
  return {};
}
Result<Ref> get_metadata(PyObject* self) { return Ref::borrow(self_value(self).metadata.get()); }
Result<void> set_metadata(PyObject* self, PyObject* value) {
  KX_TRY_ASSIGN(dict, metadata_dict(value));
  self_value(self).metadata = Ref::borrow(dict);
  return {};
}

Result<Tolerance> tolerance(const BoundArgs& args) {
  Tolerance t;
  if (args.has(0)) {
    KX_TRY_ASSIGN(rtol, argument("rtol", to_float(args[0])));
    t.rtol = rtol;
  }
  if (args.has(1)) {
    KX_TRY_ASSIGN(atol, argument("atol", to_float(args[1])));
    t.atol = atol;
  }
  return t;
}

Result<Ref> selection(PyObject* self, const std::vector<size_t>& indices) {
  const SampleSetValue& value = self_value(self);
  return wrap_sample_set(select(value.core, indices), value.metadata.get());
}

Result<Ref> feasible(PyObject* self, const BoundArgs& args) {
  KX_TRY_ASSIGN(t, tolerance(args));
  const SampleSetValue& value = self_value(self);
  if (value.core.evaluation->constraint_violations.empty()) {
    return wrap_sample_set(value.core, value.metadata.get());
  }
  KX_TRY_ASSIGN(indices, feasible_indices(*value.core.evaluation, t, true));
  return selection(self, indices);
}

Result<Ref> infeasible(PyObject* self, const BoundArgs& args) {
  KX_TRY_ASSIGN(t, tolerance(args));
  const SampleSetValue& value = self_value(self);
  if (value.core.evaluation->constraint_violations.empty()) return selection(self, {});
  KX_TRY_ASSIGN(indices, feasible_indices(*value.core.evaluation, t, false));
  return selection(self, indices);
}

Result<Ref> lowest(PyObject* self, const BoundArgs& args) {
  KX_TRY_ASSIGN(t, tolerance(args));
  KX_TRY_ASSIGN(indices, lowest_indices(*self_value(self).core.evaluation, t));
  return selection(self, indices);
}

Result<Ref> dense(PyObject* self, const BoundArgs&) {
  const SampleSetValue& value = self_value(self);
  Shared<Record> record = value.core.record;  // a dense record is shared as it is
  if (!is_dense(*record)) {
    KX_TRY_ASSIGN(dense, to_dense(*record));
    record = share(std::move(dense));
  }
  return wrap_sample_set(
      SampleSet{std::move(record), value.core.evaluation, value.core.measuring_time},
      value.metadata.get());
}

Result<Ref> sample_set_to_dict(const SampleSetValue& value) {
  KX_TRY_ASSIGN(dict, new_dict());
  KX_TRY(set_item(dict.get(), "record", record_to_dict(*value.core.record)));
  KX_TRY(set_item(dict.get(), "evaluation", evaluation_to_dict(*value.core.evaluation)));
  KX_TRY(set_item(dict.get(), "measuring_time", measuring_time_to_dict(value.core.measuring_time)));
  KX_TRY(set_item(dict.get(), "metadata", Ref::borrow(value.metadata.get())));
  return dict;
}

// A part of a SampleSet dict: absent is a ValueError, not a dict a TypeError.
Result<Ref> required_part(PyObject* dict, const char* key) {
  KX_TRY_ASSIGN(part, dict_get(dict, key));
  if (!part) {
    return fail(ErrorKind::Value, std::string("the key '") + key + "' is not included in the dict");
  }
  if (!PyDict_Check(part.get())) {
    return fail(ErrorKind::Type, std::string("the value of the key '") + key + "' is not dict");
  }
  return part;
}

Result<Ref> sample_set_from_dict(PyObject* dict) {
  KX_TRY_ASSIGN(record_dict, required_part(dict, "record"));
  KX_TRY_ASSIGN(record, record_from_dict(record_dict.get()));
  KX_TRY_ASSIGN(evaluation_dict, required_part(dict, "evaluation"));
  KX_TRY_ASSIGN(evaluation, evaluation_from_dict(evaluation_dict.get()));
  KX_TRY_ASSIGN(time_dict, required_part(dict, "measuring_time"));
  KX_TRY_ASSIGN(time, measuring_time_from_dict(time_dict.get()));
  KX_TRY_ASSIGN(metadata, dict_get(dict, "metadata"));
  Ref stored;
  if (!metadata) {
    KX_TRY_ASSIGN(fresh, new_dict());
    stored = std::move(fresh);
  } else if (!PyDict_Check(metadata.get())) {
    return fail(ErrorKind::Type, "the value of the key 'metadata' is not dict");
  } else {
    stored = std::move(metadata);
  }
  return wrap_sample_set(SampleSet{share(std::move(record)), share(std::move(evaluation)), time},
                         std::move(stored));
}

Result<Ref> call_helper(const char* name, PyObject* argument) {
  KX_TRY_ASSIGN(function, helper_function(name));
  Ref out = Ref::steal(PyObject_CallOneArg(function, argument));
  if (!out) return python_error();
  return out;
}

template <class Map>
bool names_ascii(const Map& map) {
  return std::all_of(map.begin(), map.end(), [](const auto& item) { return is_ascii(item.first); });
}

// The text orjson writes for the dict form, byte for byte: the record, evaluation and measuring
// time are written here (no dict of NumPy arrays is built), and orjson writes only the metadata,
// as the member of a one-key dict so that its nesting depth is what it is in the whole dict.
Result<Ref> to_json_text(PyObject* self, const BoundArgs&) {
  const SampleSetValue& value = self_value(self);
  // Held while orjson runs: what it calls may replace this object's parts.
  Shared<Record> record = value.core.record;
  Shared<Evaluation> evaluation = value.core.evaluation;
  MeasuringTime time = value.core.measuring_time;
  Ref metadata = Ref::borrow(value.metadata.get());
  // The dict form fails on uneven forall tuples before orjson sees anything.
  for (const auto& [name, tuples] : evaluation->constraint_forall) KX_TRY(forall_matrix(tuples));
  KX_TRY_ASSIGN(member, call_helper("dump_metadata", metadata.get()));
  // How the installed orjson writes a positive exponent, asked once per process.
  static int exponent_plus = -1;
  if (exponent_plus < 0) {
    KX_TRY_ASSIGN(answer, call_helper("exponent_plus", Py_None));
    exponent_plus = PyObject_IsTrue(answer.get());
    if (exponent_plus < 0) return python_error();
  }
  char* bytes = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(member.get(), &bytes, &size) < 0) return python_error();
  constexpr std::string_view kPrefix = "{\"metadata\":";
  if (size < static_cast<Py_ssize_t>(kPrefix.size()) + 1) {
    return fail(ErrorKind::Runtime, "unexpected metadata text");
  }
  std::string_view text(bytes + kPrefix.size(), static_cast<size_t>(size) - kPrefix.size() - 1);
  bool ascii =
      std::visit([](const auto& map) { return names_ascii(map); }, record->solution) &&
      names_ascii(evaluation->constraint_violations) &&
      names_ascii(evaluation->constraint_forall) && names_ascii(evaluation->penalty) &&
      std::all_of(evaluation->constraint_values.begin(), evaluation->constraint_values.end(),
                  [](const FloatMap& map) { return names_ascii(map); }) &&
      is_ascii(text);
  return json_str(ascii, [&](JsonOutput& output) {
    return write_sample_set_json(*record, *evaluation, time, text, exponent_plus != 0, output)
        .value();
  });
}

Result<Ref> from_json_text(PyObject*, const BoundArgs& args) {
  // Only the class is checked: the text itself, even one orjson refuses (a lone surrogate), is
  // orjson's to judge, and its errors pass unchanged.
  if (!PyUnicode_Check(args[0])) {
    return decorate_argument_error("json", cannot_convert(args[0], "str"));
  }
  // The record, evaluation and times are read natively when the text leaves no doubt how the
  // generic route would read them; orjson then reads only the metadata. Anything else (an error
  // above all, whose wording and position are orjson's) takes the generic route.
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(args[0], &size);
  if (data == nullptr) {
    if (!clear_if_ordinary()) return python_error();  // no UTF-8 form: orjson judges the text
  } else if (auto parts =
                 sample_set_parts_from_json(std::string_view(data, static_cast<size_t>(size)))) {
    Ref metadata;
    if (parts->has_metadata) {
      Ref text = Ref::steal(PyBytes_FromStringAndSize(
          data + parts->metadata_begin,
          static_cast<Py_ssize_t>(parts->metadata_end - parts->metadata_begin)));
      if (!text) return python_error();
      auto loaded = call_helper("load", text.get());
      if (loaded && PyDict_Check(loaded->get())) metadata = std::move(*loaded);
      if (!loaded && !clear_if_ordinary()) return python_error();
    } else {
      KX_TRY_ASSIGN(fresh, new_dict());
      metadata = std::move(fresh);
    }
    if (metadata) {
      return wrap_sample_set(SampleSet{share(std::move(parts->record)),
                                       share(std::move(parts->evaluation)), parts->measuring_time},
                             std::move(metadata));
    }
  }
  KX_TRY_ASSIGN(loaded, call_helper("load", args[0]));
  KX_TRY_ASSIGN(dict, to_dict(loaded.get()));
  return sample_set_from_dict(dict);
}

// The number of rows of the record's and of the evaluation's DataFrames when every column of
// both has that one length (0 otherwise, or when there are none).
size_t common_rows(const Record& record, const Evaluation& e) {
  const size_t n = record.num_occurrences.size();
  auto fits = [&](size_t length) { return length == n; };
  bool same = n > 0 && std::visit(
                           [&](const auto& map) {
                             return std::all_of(map.begin(), map.end(), [&](const auto& item) {
                               return fits(item.second.size());
                             });
                           },
                           record.solution);
  same = same && fits(e.energy.size()) && fits(e.objective.size()) &&
         (e.constraint_values.empty() || fits(e.constraint_values.size()));
  for (const auto* map : {&e.constraint_violations, &e.penalty}) {
    for (const auto& [name, values] : *map) same = same && fits(values.size());
  }
  return same ? n : 0;
}

Result<Ref> to_pandas(PyObject* self, const BoundArgs&) {
  const SampleSetValue& value = self_value(self);
  if (common_rows(*value.core.record, *value.core.evaluation) > 0) {
    // Row for row the same: one DataFrame of the record's columns then the evaluation's is what
    // joining the two frames side by side gives, without building and copying two frames.
    Ref columns = Ref::steal(PyDict_New());
    if (!columns) return python_error();
    KX_TRY(record_columns(*value.core.record, columns.get()));
    KX_TRY(evaluation_columns(*value.core.evaluation, columns.get()));
    return data_frame(columns.get());
  }
  KX_TRY_ASSIGN(records, record_to_pandas(*value.core.record));
  KX_TRY_ASSIGN(evaluations, evaluation_to_pandas(*value.core.evaluation));
  Ref pandas = Ref::steal(PyImport_ImportModule("pandas"));
  if (!pandas) return python_error();
  Ref concat = Ref::steal(PyObject_GetAttrString(pandas.get(), "concat"));
  if (!concat) return python_error();
  Ref frames = Ref::steal(PyList_New(2));
  if (!frames) return python_error();
  PyList_SET_ITEM(frames.get(), 0, records.release());
  PyList_SET_ITEM(frames.get(), 1, evaluations.release());
  Ref args = Ref::steal(PyTuple_Pack(1, frames.get()));
  Ref kwargs = Ref::steal(Py_BuildValue("{s:i}", "axis", 1));
  if (!args || !kwargs) return python_error();
  Ref frame = Ref::steal(PyObject_Call(concat.get(), args.get(), kwargs.get()));
  if (!frame) return python_error();
  return frame;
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
  Ref metadata = Ref::borrow(self_value(self).metadata.get());
  KX_TRY_ASSIGN(roots, root_span_keys(metadata.get()));
  KX_TRY_ASSIGN(function, helper_function("backend_times"));
  Ref out =
      Ref::steal(PyObject_CallFunctionObjArgs(function, metadata.get(), roots.get(), nullptr));
  if (!out) return python_error();
  return out;
}

const Callable kToDict{
    Signature("to_dict($self)", "SampleSet.to_dict()", "The dict form."),
    [](PyObject* self, const BoundArgs&) { return sample_set_to_dict(self_value(self)); }};
const Callable kFromDict{
    Signature("from_dict(dict)", "SampleSet.from_dict()",
              "A sample set from a dict, the form to_dict gives.\n\n"
              "Parameters\n----------\ndict : dict\n    The dict form.\n\n"
              "Returns\n-------\nSampleSet\n\n"
              "Raises\n------\n"
              "TypeError\n    If `dict` is not a dict, or a field has the wrong type.\n"
              "ValueError\n    If a field's value cannot be used."),
    [](PyObject*, const BoundArgs& args) -> Result<Ref> {
      KX_TRY_ASSIGN(dict, argument("dict", to_dict(args[0])));
      return sample_set_from_dict(dict);
    }};
const Callable kToJson{Signature("to_json($self)", "SampleSet.to_json()", "The JSON text."),
                       to_json_text};
const Callable kFromJson{
    Signature("from_json(json)", "SampleSet.from_json()",
              "A sample set from JSON text, the form to_json gives.\n\n"
              "Parameters\n----------\njson : str\n    The JSON text.\n\n"
              "Returns\n-------\nSampleSet\n\n"
              "Raises\n------\n"
              "TypeError\n    If `json` is not a str, or a field has the wrong type.\n"
              "ValueError\n    If the text is no JSON or a field's value cannot be used."),
    from_json_text};
const Callable kToPandas{
    Signature("to_pandas($self)", "SampleSet.to_pandas()", "A pandas DataFrame."), to_pandas};
const Callable kToDense{
    Signature("to_dense($self)", "SampleSet.to_dense()", "A new sample set whose record is dense."),
    dense};
const Callable kFeasible{Signature("feasible($self, rtol=1e-5, atol=1e-8)", "SampleSet.feasible()",
                                   "A new sample set of the feasible samples.\n\n"
                                   "Parameters\n----------\n"
                                   "rtol, atol : float, default 1e-5 and 1e-8\n"
                                   "    The relative and absolute tolerance within which a "
                                   "violation counts as zero.\n\n"
                                   "Returns\n-------\nSampleSet\n\n"
                                   "Raises\n------\n"
                                   "TypeError\n    If a tolerance is not a number."),
                         feasible};
const Callable kInfeasible{
    Signature("infeasible($self, rtol=1e-5, atol=1e-8)", "SampleSet.infeasible()",
              "A new sample set of the infeasible samples.\n\n"
              "Parameters\n----------\n"
              "rtol, atol : float, default 1e-5 and 1e-8\n"
              "    The relative and absolute tolerance within which a "
              "violation counts as zero.\n\n"
              "Returns\n-------\nSampleSet\n\n"
              "Raises\n------\n"
              "TypeError\n    If a tolerance is not a number."),
    infeasible};
const Callable kLowest{Signature("lowest($self, rtol=1e-5, atol=1e-8)", "SampleSet.lowest()",
                                 "A new sample set of the feasible samples with the lowest "
                                 "objective.\n\n"
                                 "Parameters\n----------\n"
                                 "rtol, atol : float, default 1e-5 and 1e-8\n"
                                 "    The relative and absolute tolerance within which a "
                                 "violation counts as zero.\n\n"
                                 "Returns\n-------\nSampleSet\n\n"
                                 "Raises\n------\n"
                                 "TypeError\n    If a tolerance is not a number."),
                       lowest};
const Callable kIsDense{
    Signature("is_dense($self)", "SampleSet.is_dense()", "True if the record is dense."),
    [](PyObject* self, const BoundArgs&) {
      return boolean(is_dense(*self_value(self).core.record));
    }};
const Callable kIsSparse{
    Signature("is_sparse($self)", "SampleSet.is_sparse()", "True if the record is sparse."),
    [](PyObject* self, const BoundArgs&) {
      return boolean(!is_dense(*self_value(self).core.record));
    }};
const Callable kBackendTime{
    Signature("get_backend_calculation_time($self)", "SampleSet.get_backend_calculation_time()",
              "The solving service's step times, from the timing spans in the metadata."),
    backend_calculation_time};

PyObject* sample_set_repr(PyObject* self) {
  return guard([&]() -> Result<Ref> {
    const SampleSetValue& value = self_value(self);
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
    if (op != Py_EQ && op != Py_NE) return compare(false, op, "SampleSet");
    const SampleSetValue& a = self_value(self);
    const SampleSetValue& b = self_value(other);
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
    return compare(equal, op, "SampleSet");
  });
}

// The metadata dict may hold the sample set itself, so the class takes part in garbage
// collection: a cycle through the metadata is found and broken by replacing the dict.
void sample_set_dealloc(PyObject* self) {
  PyObject_GC_UnTrack(self);
  PyTypeObject* type = Py_TYPE(self);
  value_of<SampleSetValue>(self).~SampleSetValue();
  type->tp_free(self);
  Py_DECREF(type);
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
  return wrapper_type<SampleSetValue>(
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
             &kNew)
      .flags(Py_TPFLAGS_HAVE_GC)
      .slot(Py_tp_dealloc, reinterpret_cast<void*>(sample_set_dealloc))
      .slot(Py_tp_traverse, reinterpret_cast<void*>(sample_set_traverse))
      .slot(Py_tp_clear, reinterpret_cast<void*>(sample_set_clear))
      .slot(Py_tp_new, reinterpret_cast<void*>(sample_set_new))
      .slot(Py_tp_repr, reinterpret_cast<void*>(sample_set_repr))
      .slot(Py_tp_str, reinterpret_cast<void*>(sample_set_repr))
      .slot(Py_tp_richcompare, reinterpret_cast<void*>(sample_set_compare))
      .property("record", property_getter<get_record>, property_setter<set_record>,
                "The Record of the samples. Settable.")
      .property("evaluation", property_getter<get_evaluation>, property_setter<set_evaluation>,
                "The Evaluation of the samples. Settable.")
      .property("measuring_time", property_getter<get_measuring_time>,
                property_setter<set_measuring_time>, "The MeasuringTime of the solve. Settable.")
      .property("metadata", property_getter<get_metadata>, property_setter<set_metadata>,
                "Free-form metadata: the dict itself, held by reference. Settable with a dict.")
      .method(method_def<kToDict>())
      .method(static_method(method_def<kFromDict>()))
      .method(method_def<kToJson>())
      .method(static_method(method_def<kFromJson>()))
      .method(method_def<kToPandas>())
      .method(method_def<kToDense>())
      .method(method_def<kFeasible>())
      .method(method_def<kInfeasible>())
      .method(method_def<kLowest>())
      .method(method_def<kIsDense>())
      .method(method_def<kIsSparse>())
      .method(method_def<kBackendTime>())
      .build();
}

Result<Ref> concatenate_body(PyObject*, const BoundArgs& args) {
  std::vector<Ref> inputs;  // kept alive while their values are read
  auto read = for_each_item(args[0], [&](PyObject* item) -> Result<void> {
    if (!PyObject_TypeCheck(item, sample_set_type())) return cannot_convert(item, "SampleSet");
    inputs.push_back(Ref::borrow(item));
    return {};
  });
  if (!read) return decorate_argument_error("sample_sets", std::move(read).error());
  if (inputs.empty()) return fail(ErrorKind::Value, "empty list is invalid");
  if (inputs.size() == 1) {
    const SampleSetValue& only = self_value(inputs[0].get());
    return wrap_sample_set(only.core, only.metadata.get());
  }
  // The inputs' times and metadata are not merged: the result has none of either.
  Record record;
  Evaluation evaluation;
  for (const Ref& input : inputs) {
    const SampleSet& next = self_value(input.get()).core;
    KX_TRY(merge_record(record, *next.record));
    merge_evaluation(evaluation, *next.evaluation);
  }
  KX_TRY_ASSIGN(metadata, new_dict());
  return wrap_sample_set(SampleSet{share(std::move(record)), share(std::move(evaluation)), {}},
                         std::move(metadata));
}

const Callable kConcatenate{
    Signature("concatenate(sample_sets)", "concatenate()",
              "Joins sample sets: samples, counts, energies, objectives, "
              "violations, values and penalties are appended in order.\n\n"
              "Parameters\n----------\n"
              "sample_sets : sequence of SampleSet\n"
              "    The sample sets, at least one.\n\n"
              "Returns\n-------\nSampleSet\n\n"
              "Raises\n------\n"
              "TypeError\n    If `sample_sets` is no sequence of SampleSet objects.\n"
              "ValueError\n    If it is empty, or the records cannot be joined."),
    concatenate_body};
KX_REGISTER_FUNCTION(kConcatenate);

}  // namespace

PyTypeObject* sample_set_type() {
  static PyTypeObject* type = build();
  return type;
}

KX_REGISTER_CLASS("SampleSet", sample_set_type);

}  // namespace korvex::py::sample_set_binding
