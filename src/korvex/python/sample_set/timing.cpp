// SolvingTime, SystemTime and MeasuringTime: optional durations in seconds.
#include "korvex/core/expression/overloaded.hpp"
#include "korvex/core/sample_set/json.hpp"
#include "korvex/python/sample_set/classes.hpp"
#include "korvex/python/sample_set/forms.hpp"

namespace korvex::py::sample_set_binding {
namespace {

// SolvingTime and SystemTime hold optional times only: the constructor's arguments, the dict and
// the properties are the class's fields, and an absent or None time is "not measured".
template <class T>
Result<Ref> times_new(PyTypeObject* type, const BoundArgs& args) {
  // fields_from_args turns the bound constructor arguments into a T; a failure is returned before
  // any object is created, so wrap only ever sees a complete value.
  KX_TRY_ASSIGN(value, fields_from_args<T>(args));
  return wrap(type, value);
}

// The forms of the three classes: each reads and writes its own fields.
template <class T, PyTypeObject* (*Type)(), std::string (*Text)(const T&),
          Result<T> (*FromJson)(std::string_view)>
struct TimeForms {
  using Value = T;
  // Type is one of the lazily built accessors below, so the forms reach the class object without
  // holding their own pointer to it.
  static PyTypeObject* type() { return Type(); }
  static std::string text(const T& t) { return Text(t); }
  // This is the flat dict of T's own fields; MeasuringForms hides it with a nesting version.
  static Result<Ref> to_dict(const T& t) { return fields_to_dict(t); }
  static Result<T> from_dict(PyObject* dict) { return fields_from_dict<T>(dict); }
  static Result<Ref> to_json(const T& t) { return from_string(korvex::sample_set::to_json(t)); }
  // JSON parsing goes through the type-specific FromJson, while writing uses the shared
  // korvex::sample_set::to_json overload for T.
  static Result<T> from_json(const std::string& text) { return FromJson(text); }
};

// A timing class: its constructor, a property per field and the forms.
template <class Forms, const Constructor& New, size_t N>
PyTypeObject* build_times(const char* doc, const std::array<const char*, N>& docs) {
  using T = typename Forms::Value;
  // Forms::kName is not declared in TimeForms, so every struct passed as Forms must define kName
  // itself, as the three forms below do.
  TypeBuilder builder = wrapper_type<T>(Forms::kName, doc, &New.sig);
  // New is a reference to a namespace-scope constant, which lets it be a template argument:
  // constructor<New> becomes a distinct tp_new function per class.
  builder.slot(Py_tp_new, reinterpret_cast<void*>(constructor<New>));
  // The property docs are paired with T's fields by position, so their order must follow the field
  // order, e.g. preprocess, solve, postprocess for SolvingTime.
  add_field_properties<T>(builder, docs);
  // add_forms reads only Forms' static members, so a member redeclared in a derived forms struct
  // replaces the TimeForms one for that class.
  return add_forms<Forms>(builder).build();
}

// ---- SolvingTime ----

const Constructor kSolvingNew{
    Signature("SolvingTime(preprocess=None, solve=None, postprocess=None)",
              "SolvingTime.__new__()"),
    times_new<SolvingTime>};

struct SolvingForms
    : TimeForms<SolvingTime, solving_time_type, solving_time_text, solving_time_from_json> {
  static constexpr const char* kName = "SolvingTime";
  // kNoun, like kName, has to come from the derived struct because TimeForms does not provide it.
  static constexpr const char* kNoun = "Solving times";
};

PyTypeObject* build_solving() {
  // Three docs for the three constructor parameters; N is deduced from the array.
  return build_times<SolvingForms, kSolvingNew>(
      "The solver's own phases, in seconds; None where not measured.\n\n"
      "Parameters\n----------\n"
      "preprocess, solve, postprocess : float, optional\n"
      "    The seconds of each phase.\n\n"
      "Raises\n------\n"
      "TypeError\n    If a time is not a number.",
      std::array{"Seconds the solver spent preparing, or None. Settable.",
                 "Seconds the solver spent solving, or None. Settable.",
                 "Seconds the solver spent after solving, or None. Settable."});
}

// ---- SystemTime ----

const Constructor kSystemNew{
    Signature("SystemTime(post_problem_and_instance_data=None, request_queue=None, "
              "fetch_problem_and_instance_data=None, fetch_result=None, "
              "deserialize_solution=None)",
              "SystemTime.__new__()"),
    times_new<SystemTime>};

struct SystemForms
    : TimeForms<SystemTime, system_time_type, system_time_text, system_time_from_json> {
  static constexpr const char* kName = "SystemTime";
  static constexpr const char* kNoun = "System times";
};

PyTypeObject* build_system() {
  // Five docs, one for each of the five parameters, in the same order.
  return build_times<SystemForms, kSystemNew>(
      "The steps of a remote solving service, in seconds; None where not measured.\n\n"
      "Parameters\n----------\n"
      "post_problem_and_instance_data, request_queue, fetch_problem_and_instance_data, "
      "fetch_result, deserialize_solution : float, optional\n"
      "    The seconds of each step.\n\n"
      "Raises\n------\n"
      "TypeError\n    If a time is not a number.",
      std::array{"Seconds to send the problem and the instance data, or None. Settable.",
                 "Seconds the request waited in the queue, or None. Settable.",
                 "Seconds to fetch the problem and the instance data, or None. Settable.",
                 "Seconds to fetch the result, or None. Settable.",
                 "Seconds to read the solution, or None. Settable."});
}

// ---- MeasuringTime ----

// Its solving and system times are objects of their classes as arguments and properties (copies
// both ways), dicts in the dict form.
const Constructor kMeasuringNew{
    Signature("MeasuringTime(solve=None, system=None, total=None)", "MeasuringTime.__new__()"),
    times_new<MeasuringTime>};

// Its dict nests the dicts of its parts.
struct MeasuringForms
    : TimeForms<MeasuringTime, measuring_time_type, measuring_time_text, measuring_time_from_json> {
  static constexpr const char* kName = "MeasuringTime";
  static constexpr const char* kNoun = "Measuring times";
  // These static members shadow TimeForms' to_dict and from_dict, so MeasuringTime's dict nests
  // its parts instead of using the flat field conversion.
  static Result<Ref> to_dict(const MeasuringTime& t) { return measuring_time_to_dict(t); }
  static Result<MeasuringTime> from_dict(PyObject* dict) { return measuring_time_from_dict(dict); }
};

PyTypeObject* build_measuring() {
  return build_times<MeasuringForms, kMeasuringNew>(
      "The solver's and the service's times and the total, in seconds. solve and system "
      "are read and written as copies.\n\n"
      "Parameters\n----------\n"
      "solve : SolvingTime, optional\n    The solver's phases (all None if absent).\n"
      "system : SystemTime, optional\n    The service's steps (all None if absent).\n"
      "total : float, optional\n    The total seconds.\n\n"
      "Raises\n------\n"
      "TypeError\n    If an argument has the wrong class.",
      std::array{"The solver's phases, a SolvingTime (a copy). Settable.",
                 "The service's steps, a SystemTime (a copy). Settable.",
                 "The total seconds, or None. Settable."});
}

}  // namespace

Result<Ref> measuring_time_to_dict(const MeasuringTime& t) {
  // Ref::steal takes ownership of the new dict; a null result means Python already set an error,
  // which python_error reports.
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return python_error();
  for (const auto& field : kMeasuringTimeFields) {
    // visit_field picks the lambda by the field's type: the Time total becomes a number or None,
    // and the SolvingTime and SystemTime parts become nested dicts through fields_to_dict.
    KX_TRY(
        set_item(dict.get(), field.name,
                 visit_field(field, t,
                             overloaded{[](const Time& total) { return from_time(total); },
                                        [](const auto& times) { return fields_to_dict(times); }})));
  }
  return dict;
}

// An absent part keeps its default; a present one must be a dict.
Result<MeasuringTime> measuring_time_from_dict(PyObject* dict) {
  // Starting from a default MeasuringTime is what lets any key missing from the dict keep its
  // default.
  MeasuringTime value;
  for (const auto& field : kMeasuringTimeFields) {
    // item is empty when the key is absent, which the part branch checks; the total branch hands
    // item.get() straight to from_python.
    KX_TRY_ASSIGN(item, dict_get(dict, field.name));
    KX_TRY(visit_field(field, value,
                       overloaded{[&](Time& total) { return from_python(item.get(), total); },
                                  [&](auto& times) -> Result<void> {
                                    if (!item) return {};
                                    if (!PyDict_Check(item.get())) {
                                      // For example, a list under a field named solve gives "the
                                      // value of the key 'solve' is not dict", and no later fields
                                      // are read.
                                      return fail(ErrorKind::Value,
                                                  std::string("the value of the key '") +
                                                      field.name + "' is not dict");
                                    }
                                    using Times = std::decay_t<decltype(times)>;
                                    // Times is the field's own type, SolvingTime or SystemTime, so
                                    // the nested dict is parsed flat and assigned only when
                                    // parsing succeeds.
                                    return assign_to(times, fields_from_dict<Times>(item.get()));
                                  }}));
  }
  return value;
}

PyTypeObject* solving_time_type() {
  // The function-local static builds the class once, on first call, with initialization guarded by
  // the language; every later call returns the same pointer.
  static PyTypeObject* type = build_solving();
  return type;
}
PyTypeObject* system_time_type() {
  static PyTypeObject* type = build_system();
  return type;
}
PyTypeObject* measuring_time_type() {
  static PyTypeObject* type = build_measuring();
  return type;
}

// The Python-visible name is tied to the accessor, so registration does not need the class to be
// built yet.
KX_REGISTER_CLASS("SolvingTime", solving_time_type);
KX_REGISTER_CLASS("SystemTime", system_time_type);
KX_REGISTER_CLASS("MeasuringTime", measuring_time_type);

}  // namespace korvex::py::sample_set_binding
