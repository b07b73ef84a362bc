// The dict, JSON and DataFrame forms of a SampleSet.
#include <algorithm>
#include <string_view>

#include "korvex/core/expression/overloaded.hpp"
#include "korvex/core/sample_set/json.hpp"
#include "korvex/python/sample_set/classes.hpp"
#include "korvex/python/sample_set/fields.hpp"
#include "korvex/python/sample_set/forms.hpp"

namespace korvex::py::sample_set_binding {
namespace {

Result<Ref> sample_set_to_dict(const SampleSetValue& value) {
  KX_TRY_ASSIGN(dict, new_dict());
  for (const auto& field : kSampleSetFields) {
    KX_TRY(set_item(
        dict.get(), field.name,
        visit_field(field, value.core,
                    overloaded{[](const Shared<Record>& r) { return record_to_dict(*r); },
                               [](const Shared<Evaluation>& e) { return evaluation_to_dict(*e); },
                               [](const MeasuringTime& t) { return measuring_time_to_dict(t); }})));
  }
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

// Each part is read from its dict as that class's from_dict reads it.
Result<void> part_from_dict(PyObject* part, Shared<Record>& out) {
  KX_TRY_ASSIGN(record, record_from_dict(part));
  out = share(std::move(record));
  return {};
}
Result<void> part_from_dict(PyObject* part, Shared<Evaluation>& out) {
  KX_TRY_ASSIGN(evaluation, evaluation_from_dict(part));
  out = share(std::move(evaluation));
  return {};
}
Result<void> part_from_dict(PyObject* part, MeasuringTime& out) {
  return assign_to(out, measuring_time_from_dict(part));
}

Result<Ref> sample_set_from_dict(PyObject* dict) {
  SampleSet core;
  for (const auto& field : kSampleSetFields) {
    KX_TRY_ASSIGN(part, required_part(dict, field.name));
    KX_TRY(
        visit_field(field, core, [&](auto& member) { return part_from_dict(part.get(), member); }));
  }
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
  return wrap_sample_set(std::move(core), std::move(stored));
}

Result<Ref> call_helper(const char* name, PyObject* argument) {
  KX_TRY_ASSIGN(function, helper_function(name));
  Ref out = Ref::steal(PyObject_CallOneArg(function, argument));
  if (!out) return python_error();
  return out;
}

// The text orjson writes for the dict form, byte for byte: the record, evaluation and measuring
// time are written here (no dict of NumPy arrays is built), and orjson writes only the metadata,
// as the member of a one-key dict so that its nesting depth is what it is in the whole dict.
Result<Ref> to_json_text(PyObject* self, const BoundArgs&) {
  const SampleSetValue& value = sample_set_of(self);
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
  bool ascii = names_ascii(*record) && names_ascii(*evaluation) && is_ascii(text);
  return json_str(ascii, [&](JsonOutput& output) {
    return write_sample_set_json(*record, *evaluation, time, text, exponent_plus != 0, output)
        .value();
  });
}

Result<Ref> from_json_text(PyObject*, const BoundArgs& args) {
  // Only the class is checked: the text itself, even one orjson refuses (a lone surrogate), is
  // orjson's to judge, and its errors pass unchanged.
  PyObject* json = args["json"];
  if (!PyUnicode_Check(json)) return decorate_argument_error("json", cannot_convert(json, "str"));
  // The record, evaluation and times are read natively when the text leaves no doubt how the
  // generic route would read them; orjson then reads only the metadata. Anything else (an error
  // above all, whose wording and position are orjson's) takes the generic route.
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(json, &size);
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
      return wrap_sample_set(std::move(parts->core), std::move(metadata));
    }
  }
  KX_TRY_ASSIGN(loaded, call_helper("load", json));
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
  const SampleSetValue& value = sample_set_of(self);
  if (common_rows(*value.core.record, *value.core.evaluation) > 0) {
    // Row for row the same: one DataFrame of the record's columns then the evaluation's is what
    // joining the two frames side by side gives, without building and copying two frames.
    return data_frame_of([&](PyObject* columns) -> Result<void> {
      KX_TRY(record_columns(*value.core.record, columns));
      return evaluation_columns(*value.core.evaluation, columns);
    });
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

const Callable kToDict{
    Signature("to_dict($self)", "SampleSet.to_dict()", "The dict form."),
    [](PyObject* self, const BoundArgs&) { return sample_set_to_dict(sample_set_of(self)); }};
const Callable kFromDict{Signature("from_dict(dict)", "SampleSet.from_dict()",
                                   from_form_doc(kDictDoc, "A sample set", "SampleSet").c_str()),
                         [](PyObject*, const BoundArgs& args) -> Result<Ref> {
                           KX_TRY_ASSIGN(dict, argument("dict", to_dict(args["dict"])));
                           return sample_set_from_dict(dict);
                         }};
const Callable kToJson{Signature("to_json($self)", "SampleSet.to_json()", "The JSON text."),
                       to_json_text};
const Callable kFromJson{Signature("from_json(json)", "SampleSet.from_json()",
                                   from_form_doc(kJsonDoc, "A sample set", "SampleSet").c_str()),
                         from_json_text};
const Callable kToPandas{
    Signature("to_pandas($self)", "SampleSet.to_pandas()", "A pandas DataFrame."), to_pandas};

}  // namespace

void add_sample_set_forms(TypeBuilder& builder) {
  builder.method(method_def<kToDict>())
      .method(static_method(method_def<kFromDict>()))
      .method(method_def<kToJson>())
      .method(static_method(method_def<kFromJson>()))
      .method(method_def<kToPandas>());
}

}  // namespace korvex::py::sample_set_binding
