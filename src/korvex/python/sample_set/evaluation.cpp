// Evaluation: energies, objectives, violations, forall tuples, values and penalties per sample.
#include <algorithm>

#include "korvex/core/sample_set/json.hpp"
#include "korvex/python/host/numpy.hpp"
#include "korvex/python/sample_set/classes.hpp"
#include "korvex/python/sample_set/fields.hpp"
#include "korvex/python/sample_set/forms.hpp"

namespace korvex::py::sample_set_binding {
namespace {

const Evaluation& self_evaluation(PyObject* self) { return evaluation_of(self); }

// Per sample, per constraint: forall tuple -> value. A constraint without a forall list has no
// tuples to key its values by, so its inner dict is empty.
Result<Ref> get_expr_values(PyObject* self) {
  // Builds the list with one dict per entry of constraint_values, so its length follows
  // constraint_values and not energy. Each dict maps a constraint name to an inner dict of index
  // tuple to float.
  const Evaluation& e = self_evaluation(self);
  return new_list(e.constraint_values.size(), [&](size_t s) -> Result<Ref> {
    KX_TRY_ASSIGN(sample, new_dict());
    for (const auto& [name, values] : e.constraint_values[s]) {
      KX_TRY_ASSIGN(inner, new_dict());
      auto forall = e.constraint_forall.find(name);
      if (forall != e.constraint_forall.end()) {
        const IndexTuples& tuples = forall->second;
        // constraint_values and constraint_forall are set apart, so their lengths may differ. Only
        // the common prefix is paired: with 3 values and 2 tuples, the inner dict gets 2 entries.
        size_t count = std::min(values.size(), tuples.size());
        for (size_t i = 0; i < count; ++i) {
          KX_TRY_ASSIGN(indices, integer_list(tuples[i]));
          // A list is unhashable and can't be a dict key, so the index list is turned into a tuple
          // such as (0, 2).
          Ref key = Ref::steal(PyList_AsTuple(indices.get()));
          Ref value = Ref::steal(PyFloat_FromDouble(values[i]));
          // Both objects are made before the check. Whichever one did get created is released by
          // its Ref when the other failed.
          if (!key || !value) return python_error();
          if (PyDict_SetItem(inner.get(), key.get(), value.get()) < 0) return python_error();
        }
      }
      // set_item takes over `inner`, so a constraint missing from constraint_forall still appears
      // with an empty dict.
      KX_TRY(set_item(sample.get(), name, std::move(inner)));
    }
    return sample;
  });
}

Result<Ref> evaluation_new(PyTypeObject* type, const BoundArgs& args) {
  // An absent argument or None keeps the field's default, so Evaluation() gives an evaluation with
  // every field at its default.
  KX_TRY_ASSIGN(e, fields_from_args<Evaluation>(args));
  return wrap(type, share(std::move(e)));
}

const Constructor kNew{
    Signature("Evaluation(energy=None, objective=None, constraint_violations=None, "
              "constraint_forall=None, constraint_values=None, penalty=None)",
              "Evaluation.__new__()"),
    evaluation_new};

// The JSON text as a str; only the names can make it non-ASCII.
Result<Ref> evaluation_json(const Evaluation& e) {
  // names_ascii decides whether json_str may write the text straight into an ASCII str.
  return json_str(names_ascii(e), [&](JsonOutput& output) { return write_json(e, output); });
}

// Traits read by add_forms to make the repr, ==, !=, to_dict, from_dict, to_json and from_json of
// the class.
struct EvaluationForms {
  static constexpr const char* kName = "Evaluation";
  static constexpr const char* kNoun = "An evaluation";
  using Value = Evaluation;
  static PyTypeObject* type() { return evaluation_type(); }
  static std::string text(const Evaluation& e) { return evaluation_text(e); }
  static Result<Ref> to_dict(const Evaluation& e) { return evaluation_to_dict(e); }
  static Result<Evaluation> from_dict(PyObject* dict) { return evaluation_from_dict(dict); }
  static Result<Ref> to_json(const Evaluation& e) { return evaluation_json(e); }
  static Result<Evaluation> from_json(const std::string& text) {
    return evaluation_from_json(text);
  }
};

const Callable kToPandas{
    Signature("to_pandas($self)", "Evaluation.to_pandas()", "A pandas DataFrame."),
    [](PyObject* self, const BoundArgs&) { return evaluation_to_pandas(self_evaluation(self)); }};

// Runs once, from the static in evaluation_type; every later call reuses the type it returns.
PyTypeObject* build() {
  TypeBuilder builder = wrapper_type<Shared<Evaluation>>(
      "Evaluation",
      "What evaluating a model on each sample gave: energy, objective, constraint "
      "violations, forall index tuples, constraint values and penalties.\n\n"
      "Parameters\n----------\n"
      "energy, objective : sequence of float, optional\n    One value per sample.\n"
      "constraint_violations : dict of str to sequence of float, optional\n"
      "    Per constraint name, its total violation in each sample.\n"
      "constraint_forall : dict of str to sequence of sequence of int, optional\n"
      "    Per constraint name, the index tuples of its forall list.\n"
      "constraint_values : sequence of dict of str to sequence of float, optional\n"
      "    Per sample, per constraint name, the value of each forall instance.\n"
      "penalty : dict of str to sequence of float, optional\n"
      "    Per custom penalty term, its value in each sample.\n\n"
      "Raises\n------\n"
      "TypeError\n    If an argument has the wrong form.",
      &kNew.sig);
  builder.slot(Py_tp_new, reinterpret_cast<void*>(constructor<kNew>));
  // The docstrings follow the field table's order, and their count must equal the number of
  // fields, or the static_assert in add_field_properties fails.
  add_field_properties<Evaluation>(
      builder,
      std::array{
          "The energy of each sample: a NumPy array. Settable.",
          "The objective value of each sample: a NumPy array. Settable.",
          "Per constraint name, its total violation in each sample: a dict of NumPy arrays. "
          "Settable.",
          "Per constraint name, the index tuples of its forall list: a dict of 2-dimensional "
          "unsigned NumPy arrays. Settable.",
          "Per sample, per constraint name, the value of each forall instance: a list of dicts "
          "of NumPy arrays. Settable.",
          "Per custom penalty term, its value in each sample: a dict of NumPy arrays. Settable.",
      });
  // Read-only, since the setter is null. It is computed from constraint_values and
  // constraint_forall on each access.
  builder
      .property("constraint_expr_values", property_getter<get_expr_values>, nullptr,
                "Per sample, per constraint name, its values keyed by forall index tuple: a list "
                "of dicts of dicts.")
      .method(method_def<kToPandas>());
  return add_forms<EvaluationForms>(builder).build();
}

// {name: [[i, j], ...]} with plain lists, one new dict per call.
Result<Ref> forall_lists(const ForallMap& map) {
  // Builds a fresh dict of plain lists on every call. Each DataFrame row therefore gets its own
  // object, and changing one row's cell leaves the others alone.
  return new_dict_of(map, [](const IndexTuples& tuples) {
    return new_list(tuples.size(), [&](size_t i) { return integer_list(tuples[i]); });
  });
}

Result<Ref> float_list_map(const FloatMap& map) {
  return new_dict_of(map, [](const std::vector<double>& values) { return float_list(values); });
}

// A DataFrame column of `rows` cells, cell(s) -> Result<Ref> each, or None when there are none
// to show.
template <class F>
Result<Ref> object_column(bool none, size_t rows, F&& cell) {
  // One None stands for the whole column instead of a list of rows.
  if (none) return Ref::borrow(Py_None);
  return new_list(rows, cell);
}

}  // namespace

bool names_ascii(const Evaluation& e) {
  // Every key counts, including those of each sample's map in constraint_values. A single
  // non-ASCII name sends the JSON through the slower decoding route.
  return keys_ascii(e.constraint_violations) && keys_ascii(e.constraint_forall) &&
         keys_ascii(e.penalty) &&
         std::all_of(e.constraint_values.begin(), e.constraint_values.end(),
                     [](const FloatMap& map) { return keys_ascii(map); });
}

Result<Ref> evaluation_to_dict(const Evaluation& e) { return fields_to_dict(e); }

Result<Evaluation> evaluation_from_dict(PyObject* dict) {
  return fields_from_dict<Evaluation>(dict);
}

Result<Ref> to_python(const std::vector<FloatMap>& maps) {
  // One dict of float64 arrays per sample, in sample order.
  return new_list(maps.size(), [&](size_t s) { return float_array_map(maps[s]); });
}

Result<void> from_python(PyObject* object, std::vector<FloatMap>& out) {
  std::vector<FloatMap> maps;
  KX_TRY(for_each_item(object, [&](PyObject* item) -> Result<void> {
    KX_TRY_ASSIGN(map, to_float_map(item));
    maps.push_back(std::move(map));
    return {};
  }));
  // The result is assigned only after every item has read. A failure partway leaves `out`, and so
  // a property being set, unchanged.
  out = std::move(maps);
  return {};
}

Result<void> evaluation_columns(const Evaluation& e, PyObject* columns) {
  KX_TRY(set_item(columns, "energy", float_column(e.energy)));
  KX_TRY(set_item(columns, "objective", float_column(e.objective)));
  // Every row shows all forall tuples (they are the same for every sample).
  KX_TRY(set_item(columns, "constraint_forall",
                  object_column(e.constraint_forall.empty(), e.energy.size(),
                                [&](size_t) { return forall_lists(e.constraint_forall); })));
  // One row per entry of constraint_values, each a dict of plain float lists. The column is None
  // when there are no entries.
  KX_TRY(set_item(columns, "constraint_values",
                  object_column(e.constraint_values.empty(), e.constraint_values.size(),
                                [&](size_t s) { return float_list_map(e.constraint_values[s]); })));
  for (const auto& [name, values] : e.constraint_violations) {
    // One column per constraint, named for example "constraint_violation[c1]" for constraint c1.
    // The penalty columns below are named "penalty[...]" the same way.
    KX_TRY(set_item(columns, "constraint_violation[" + name + "]", float_column(values)));
  }
  for (const auto& [name, values] : e.penalty) {
    KX_TRY(set_item(columns, "penalty[" + name + "]", float_column(values)));
  }
  return {};
}

Result<Ref> evaluation_to_pandas(const Evaluation& e) {
  return data_frame_of([&](PyObject* columns) { return evaluation_columns(e, columns); });
}

PyTypeObject* evaluation_type() {
  // A function-local static, so the type is built once on first use, even with concurrent first
  // calls.
  static PyTypeObject* type = build();
  return type;
}

KX_REGISTER_CLASS("Evaluation", evaluation_type);

}  // namespace korvex::py::sample_set_binding
