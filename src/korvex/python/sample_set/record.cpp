// Record: the samples of a solve, dense (NumPy arrays) or sparse (coordinate lists).
#include <algorithm>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "korvex/core/sample_set/json.hpp"
#include "korvex/python/host/numpy.hpp"
#include "korvex/python/sample_set/arrays.hpp"
#include "korvex/python/sample_set/classes.hpp"
#include "korvex/python/sample_set/fields.hpp"
#include "korvex/python/sample_set/forms.hpp"

namespace korvex::py::sample_set_binding {
namespace {

constexpr const char* kSolutionError =
    "Failed to extract a solution. The solution must be a dict of str to a list of numpy.ndarray "
    "or Tuple[List[List[int]], List[int|float], Tuple[int,..]].";

// Reads one sparse sample: a 3-tuple, or any sequence of three lists (as JSON readers give).
Result<CooFormat> coo_from_python(PyObject* object) {
  PyObject* parts[3];
  Ref holder;
  if (PyTuple_Check(object) && PyTuple_GET_SIZE(object) == 3) {
    for (int i = 0; i < 3; ++i) parts[i] = PyTuple_GET_ITEM(object, i);
  } else {
    if (PyUnicode_Check(object) || !PySequence_Check(object)) return type_error("not a sample");
    // The length first: a dense sample (a NumPy array of millions of floats) is tried here too,
    // and turning it into a tuple would make one Python float per element only to refuse it.
    Py_ssize_t length = PySequence_Size(object);
    if (length < 0) {
      // No usable __len__: the tuple below tells. An interrupt is no answer, though.
      if (!clear_if_ordinary()) return python_error();
    } else if (length != 3) {
      return type_error("not a sample");
    }
    holder = Ref::steal(PySequence_Tuple(object));
    if (!holder) return python_error();
    if (PyTuple_GET_SIZE(holder.get()) != 3) return type_error("not a sample");
    for (int i = 0; i < 3; ++i) {
      parts[i] = PyTuple_GET_ITEM(holder.get(), i);
      if (!PyList_Check(parts[i])) return type_error("not a sample");
    }
  }
  CooFormat coo;
  KX_TRY(for_each_item(parts[0], [&](PyObject* axis) -> Result<void> {
    KX_TRY_ASSIGN(indices, to_integers(axis));
    coo.non_zero_indices.push_back(std::move(indices));
    return {};
  }));
  KX_TRY_ASSIGN(values, to_floats(parts[1]));
  coo.non_zero_values = std::move(values);
  KX_TRY_ASSIGN(shape, to_integers(parts[2]));
  coo.shape = std::move(shape);
  return coo;
}

// Reads every item of the dict with `read` (a sequence of samples to the mapped type); nullopt
// (error cleared) when one does not read. Only an ordinary failure lets the next form be tried:
// an interrupt, an exit or a MemoryError raised by a user's __index__, __float__ or __iter__
// reaches the caller.
template <class Map, class F>
Result<std::optional<Map>> try_form(PyObject* items, F&& read) {
  Map out;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i) {
    PyObject* pair = PyList_GET_ITEM(items, i);
    auto name = to_string(PyTuple_GET_ITEM(pair, 0));
    if (!name) {
      if (!clear_if_ordinary()) return python_error();
      return std::optional<Map>();
    }
    auto samples = read(PyTuple_GET_ITEM(pair, 1));
    if (!samples) {
      // Without NumPy the dense form cannot be told apart; say so rather than blame the input.
      if (samples.error().kind == ErrorKind::Import) return std::move(samples).error();
      if (!clear_if_ordinary()) return python_error();
      return std::optional<Map>();
    }
    out.insert_or_assign(std::move(*name), std::move(*samples));
  }
  return std::optional<Map>(std::move(out));
}

Result<SparseSamples> sparse_samples_from_python(PyObject* sequence) {
  SparseSamples samples;
  KX_TRY(for_each_item(sequence, [&](PyObject* element) -> Result<void> {
    KX_TRY_ASSIGN(coo, coo_from_python(element));
    samples.push_back(std::move(coo));
    return {};
  }));
  samples.shrink_to_fit();
  return samples;
}

// A float64 array of at most kMaxAxes axes, or a TypeError.
Result<PyArrayObject*> float64_array(PyObject* object) {
  KX_TRY_ASSIGN(is_array, numpy::is_float64_array(object));
  if (!is_array) return type_error("not a float64 array");
  // NumPy 2 allows more axes than a record holds; such an array would not read back from JSON.
  auto* array = reinterpret_cast<PyArrayObject*>(object);
  if (PyArray_NDIM(array) > static_cast<int>(kMaxAxes)) return type_error("too many axes");
  return array;
}

// The arrays of one variable, copied into one block; sized once from the first array when the
// sequence is a list or tuple (the usual case: every sample has the first one's shape).
Result<DenseSamples> dense_samples_from_python(PyObject* sequence) {
  DenseSamples samples;
  bool sized = !PyList_Check(sequence) && !PyTuple_Check(sequence);
  KX_TRY(for_each_item(sequence, [&](PyObject* element) -> Result<void> {
    KX_TRY_ASSIGN(array, float64_array(element));
    if (!sized) {
      sized = true;
      samples.reserve(static_cast<size_t>(PySequence_Fast_GET_SIZE(sequence)),
                      static_cast<size_t>(PyArray_SIZE(array)));
    }
    append_float64(element, samples);
    return {};
  }));
  samples.shrink_to_fit();
  return samples;
}

// A number as a JSON reader gives it: an int (not a bool) or a float; nothing that runs user code.
// False when `object` is none (an int beyond a double included).
Result<bool> plain_number(PyObject* object, double& value) {
  if (PyFloat_Check(object)) {
    value = PyFloat_AS_DOUBLE(object);
    return true;
  }
  if (!PyLong_Check(object) || PyBool_Check(object)) return false;
  value = PyLong_AsDouble(object);
  if (value == -1.0 && PyErr_Occurred()) {
    if (!clear_if_ordinary()) return python_error();
    return false;
  }
  return true;
}

// Fills `out` in row-major order from the nested lists `object` at `axis`, checking every list
// against `shape`. The depth is bounded by the kMaxAxes axes of `shape`.
Result<bool> fill_nested(PyObject* object, std::span<const uint64_t> shape, size_t axis,
                         double*& out) {
  if (axis == shape.size()) return plain_number(object, *out++);
  if (!PyList_Check(object) || static_cast<uint64_t>(PyList_GET_SIZE(object)) != shape[axis]) {
    return false;
  }
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(object); ++i) {
    KX_TRY_ASSIGN(fits, fill_nested(PyList_GET_ITEM(object, i), shape, axis + 1, out));
    if (!fits) return false;
  }
  return true;
}

// A dense sample written as nested lists of numbers (how a JSON reader gives back an array):
// the shape is read along the first elements, then every list must agree with it.
Result<void> append_nested(PyObject* object, DenseSamples& into) {
  std::vector<uint64_t> shape;
  for (PyObject* level = object; PyList_Check(level);) {
    if (shape.size() == kMaxAxes) return type_error("too many axes");
    auto length = static_cast<uint64_t>(PyList_GET_SIZE(level));
    shape.push_back(length);
    if (length == 0) break;  // an empty list ends the descent: its axis is the last one
    level = PyList_GET_ITEM(level, 0);
  }
  // Lists that hold one list many times over claim more elements than they hold; the count is
  // checked before anything is allocated.
  KX_TRY_ASSIGN(count, checked_element_count(shape));
  double* out = into.append(shape, static_cast<size_t>(count));
  KX_TRY_ASSIGN(fits, fill_nested(object, shape, 0, out));
  if (!fits) return type_error("not a dense sample");
  return {};
}

// The samples of one variable as nested lists: only lists and numbers, so a NumPy array or a
// tuple in their midst does not read in this form.
Result<DenseSamples> nested_samples_from_python(PyObject* sequence) {
  DenseSamples samples;
  KX_TRY(
      for_each_item(sequence, [&](PyObject* element) { return append_nested(element, samples); }));
  samples.shrink_to_fit();
  return samples;
}

Result<Ref> coo_to_python(const CooView& coo) {
  Ref indices = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(coo.axes())));
  if (!indices) return python_error();
  for (size_t a = 0; a < coo.axes(); ++a) {
    KX_TRY_ASSIGN(list, integer_list(coo.indices(a)));
    PyTuple_SET_ITEM(indices.get(), static_cast<Py_ssize_t>(a), list.release());
  }
  KX_TRY_ASSIGN(values, float_list(coo.values()));
  KX_TRY_ASSIGN(shape_list, integer_list(coo.shape()));
  Ref shape = Ref::steal(PyList_AsTuple(shape_list.get()));
  if (!shape) return python_error();
  Ref out = Ref::steal(PyTuple_Pack(3, indices.get(), values.get(), shape.get()));
  if (!out) return python_error();
  return out;
}

Result<Ref> sample_to_python(const CooView& coo) { return coo_to_python(coo); }
Result<Ref> sample_to_python(ArrayView array) { return new_float64(array); }

// A new list of one Python object per sample of one variable.
template <class Samples>
Result<Ref> samples_to_list(const Samples& samples) {
  return new_list(samples.size(), [&](size_t s) { return sample_to_python(samples[s]); });
}

Result<Ref> solution_to_python(const Solution& solution) {
  return std::visit(
      [](const auto& map) {
        return new_dict_of(map, [](const auto& samples) { return samples_to_list(samples); });
      },
      solution);
}

const Record& self_record(PyObject* self) { return record_of(self); }

// The JSON text as a str; only the names can make it non-ASCII.
Result<Ref> record_json(const Record& record) {
  return json_str(names_ascii(record),
                  [&](JsonOutput& output) { return write_json(record, output); });
}

Result<Ref> wrap_record(Record record) { return wrap(record_type(), share(std::move(record))); }

// Both arguments are required, and None is no value for either.
Result<Ref> record_new(PyTypeObject* type, const BoundArgs& args) {
  KX_TRY_ASSIGN(record, fields_from_args<Record>(args, NoneArgument::Refused));
  return wrap(type, share(std::move(record)));
}

const Constructor kNew{Signature("Record(solution, num_occurrences)", "Record.__new__()"),
                       record_new};

const Callable kIsDense{
    Signature("is_dense($self)", "Record.is_dense()", "True if the samples are dense arrays."),
    [](PyObject* self, const BoundArgs&) { return boolean(is_dense(self_record(self))); }};
const Callable kIsSparse{
    Signature("is_sparse($self)", "Record.is_sparse()", "True if the samples are sparse."),
    [](PyObject* self, const BoundArgs&) { return boolean(!is_dense(self_record(self))); }};
const Callable kToDense{
    Signature("to_dense($self)", "Record.to_dense()", "A new record with dense samples."),
    [](PyObject* self, const BoundArgs&) -> Result<Ref> {
      const Shared<Record>& record = value_of<Shared<Record>>(self);
      if (is_dense(*record)) return wrap(record_type(), record);  // the same samples, shared
      KX_TRY_ASSIGN(dense, to_dense(*record));
      return wrap_record(std::move(dense));
    }};
const Callable kToSparse{
    Signature("to_sparse($self)", "Record.to_sparse()", "A new record with sparse samples."),
    [](PyObject* self, const BoundArgs&) -> Result<Ref> {
      const Shared<Record>& record = value_of<Shared<Record>>(self);
      if (!is_dense(*record)) return wrap(record_type(), record);  // the same samples, shared
      return wrap_record(to_sparse(*record));
    }};
struct RecordForms {
  static constexpr const char* kName = "Record";
  static constexpr const char* kNoun = "A record";
  using Value = Record;
  static PyTypeObject* type() { return record_type(); }
  static std::string text(const Record& r) { return record_text(r); }
  static Result<Ref> to_dict(const Record& r) { return record_to_dict(r); }
  static Result<Record> from_dict(PyObject* dict) { return record_from_dict(dict); }
  static Result<Ref> to_json(const Record& r) { return record_json(r); }
  static Result<Record> from_json(const std::string& text) { return record_from_json(text); }
};

const Callable kToPandas{
    Signature("to_pandas($self)", "Record.to_pandas()", "A pandas DataFrame."),
    [](PyObject* self, const BoundArgs&) { return record_to_pandas(self_record(self)); }};

PyTypeObject* build() {
  TypeBuilder builder = wrapper_type<Shared<Record>>(
      "Record",
      "The samples of a solve: for every decision variable one value per sample, dense "
      "or sparse, and how often each sample was seen.\n\n"
      "Parameters\n----------\n"
      "solution : dict of str to list\n"
      "    Per decision variable name, one entry per sample: a NumPy array (dense), or "
      "an (indices, values, shape) triple with one index list per axis (sparse).\n"
      "num_occurrences : sequence of int\n    How often each sample was seen.\n\n"
      "Raises\n------\n"
      "TypeError\n    If an argument has the wrong form.",
      &kNew.sig);
  builder.slot(Py_tp_new, reinterpret_cast<void*>(constructor<kNew>));
  add_field_properties<Record>(
      builder, std::array{"Per decision variable name, a list with one NumPy array (dense) or "
                          "(indices, values, shape) triple (sparse) per sample. Settable.",
                          "How often each sample was seen: a list of int. Settable."});
  builder.method(method_def<kIsDense>())
      .method(method_def<kIsSparse>())
      .method(method_def<kToDense>())
      .method(method_def<kToSparse>())
      .method(method_def<kToPandas>());
  return add_forms<RecordForms>(builder).build();
}

}  // namespace

bool names_ascii(const Record& record) {
  return std::visit([](const auto& map) { return keys_ascii(map); }, record.solution);
}

Result<Solution> solution_from_python(PyObject* object) {
  if (!PyDict_Check(object)) return type_error(kSolutionError);
  Ref items = Ref::steal(PyDict_Items(object));
  if (!items) return python_error();
  KX_TRY_ASSIGN(sparse, try_form<SparseMap>(items.get(), sparse_samples_from_python));
  if (sparse) return Solution(std::move(*sparse));
  KX_TRY_ASSIGN(dense, try_form<DenseMap>(items.get(), dense_samples_from_python));
  if (dense) return Solution(std::move(*dense));
  // A dense solution written out as JSON and read back holds nested lists where it held arrays;
  // every number is there, so it reads as the arrays it was.
  KX_TRY_ASSIGN(nested, try_form<DenseMap>(items.get(), nested_samples_from_python));
  if (nested) return Solution(std::move(*nested));
  return type_error(kSolutionError);
}

Result<Ref> record_to_dict(const Record& record) { return fields_to_dict(record); }

Result<Record> record_from_dict(PyObject* dict) { return fields_from_dict<Record>(dict); }

Result<Ref> to_python(const Solution& solution) { return solution_to_python(solution); }

// A DataFrame cell per sample: an object array filled in one pass, which pandas takes as it is
// (a list of arrays it would first have to inspect and convert).
template <class Samples>
Result<Ref> samples_column(const Samples& samples) {
  // No cells: an empty list, whose column type pandas has always chosen itself.
  if (samples.empty()) return samples_to_list(samples);
  KX_TRY(numpy::ready());
  npy_intp length = static_cast<npy_intp>(samples.size());
  Ref column = Ref::steal(PyArray_SimpleNew(1, &length, NPY_OBJECT));
  if (!column) return python_error();
  auto** cells =
      static_cast<PyObject**>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(column.get())));
  if constexpr (std::is_same_v<Samples, DenseSamples>) {
    if (samples.uniform()) {
      // NumPy filled the new object array with NULLs or None; release what is there first. On a
      // failure the cells not yet filled stay NULL, which the array's dealloc skips.
      for (size_t s = 0; s < samples.size(); ++s) Ref::steal(std::exchange(cells[s], nullptr));
      KX_TRY(uniform_rows(samples, cells));
      return column;
    }
  }
  for (size_t s = 0; s < samples.size(); ++s) {
    KX_TRY_ASSIGN(cell, sample_to_python(samples[s]));
    Ref previous = Ref::steal(cells[s]);  // NULL or None, as NumPy filled the new array
    cells[s] = cell.release();
  }
  return column;
}

Result<void> record_columns(const Record& record, PyObject* columns) {
  Result<void> done = std::visit(
      [&](const auto& map) -> Result<void> {
        for (const auto& [name, samples] : map) {
          KX_TRY(set_item(columns, "solution[" + name + "]", samples_column(samples)));
        }
        return {};
      },
      record.solution);
  if (!done) return std::move(done).error();
  return set_item(columns, "num_occurrences", integer_column(record.num_occurrences));
}

Result<Ref> record_to_pandas(const Record& record) {
  return data_frame_of([&](PyObject* columns) { return record_columns(record, columns); });
}

PyTypeObject* record_type() {
  static PyTypeObject* type = build();
  return type;
}

KX_REGISTER_CLASS("Record", record_type);

}  // namespace korvex::py::sample_set_binding
