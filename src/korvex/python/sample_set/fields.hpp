// The Python side of the field tables (core/sample_set/fields.hpp): one conversion per field type
// each way, and the constructor arguments, dict forms and properties made by walking a class's
// table, so no body reads a field by its position.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "korvex/core/sample_set/fields.hpp"
#include "korvex/python/host/numpy.hpp"
#include "korvex/python/sample_set/classes.hpp"
#include "korvex/python/sample_set/convert.hpp"

namespace korvex::py::sample_set_binding {

// ---- Field values to Python ----
inline Result<Ref> to_python(const std::vector<double>& values) {
  return numpy::new_float64_vector(values);
}
inline Result<Ref> to_python(const std::vector<uint64_t>& values) { return integer_list(values); }
inline Result<Ref> to_python(const FloatMap& map) { return float_array_map(map); }
inline Result<Ref> to_python(const ForallMap& map) { return forall_array_map(map); }
Result<Ref> to_python(const std::vector<FloatMap>& maps);
inline Result<Ref> to_python(const Time& time) { return from_time(time); }
Result<Ref> to_python(const Solution& solution);

// ---- Python to field values ----
template <class T>
Result<void> assign_to(T& out, Result<T> read) {
  if (!read) return std::move(read).error();
  out = std::move(*read);
  return {};
}
inline Result<void> from_python(PyObject* o, std::vector<double>& out) {
  return assign_to(out, to_floats(o));
}
inline Result<void> from_python(PyObject* o, std::vector<uint64_t>& out) {
  return assign_to(out, to_integers(o));
}
inline Result<void> from_python(PyObject* o, FloatMap& out) {
  return assign_to(out, to_float_map(o));
}
inline Result<void> from_python(PyObject* o, ForallMap& out) {
  return assign_to(out, to_forall_map(o));
}
Result<void> from_python(PyObject* o, std::vector<FloatMap>& out);
inline Result<void> from_python(PyObject* o, Time& out) { return assign_to(out, to_time(o)); }
inline Result<void> from_python(PyObject* o, Solution& out) {
  return assign_to(out, solution_from_python(o));
}

// The solving and system times of a MeasuringTime as objects of their classes (copies).
inline Result<Ref> to_python(const SolvingTime& time) { return wrap(solving_time_type(), time); }
inline Result<Ref> to_python(const SystemTime& time) { return wrap(system_time_type(), time); }
inline Result<void> from_python(PyObject* o, SolvingTime& out) {
  return assign_to(out, value_as<SolvingTime>(o, solving_time_type(), "SolvingTime"));
}
inline Result<void> from_python(PyObject* o, SystemTime& out) {
  return assign_to(out, value_as<SystemTime>(o, system_time_type(), "SystemTime"));
}

// The parts of a SampleSet as objects of their classes, shared with the sample set (a
// MeasuringTime is copied).
inline Result<Ref> to_python(const Shared<Record>& record) { return wrap(record_type(), record); }
inline Result<Ref> to_python(const Shared<Evaluation>& evaluation) {
  return wrap(evaluation_type(), evaluation);
}
inline Result<Ref> to_python(const MeasuringTime& time) {
  return wrap(measuring_time_type(), time);
}
inline Result<void> from_python(PyObject* o, Shared<Record>& out) {
  return assign_to(out, value_as<Shared<Record>>(o, record_type(), "Record"));
}
inline Result<void> from_python(PyObject* o, Shared<Evaluation>& out) {
  return assign_to(out, value_as<Shared<Evaluation>>(o, evaluation_type(), "Evaluation"));
}
inline Result<void> from_python(PyObject* o, MeasuringTime& out) {
  return assign_to(out, value_as<MeasuringTime>(o, measuring_time_type(), "MeasuringTime"));
}

// ---- Reaching the value of an object ----
// Record and Evaluation objects hold their value shared, a SampleSet holds its metadata beside
// it, the timing classes hold it as it is.
template <class T>
constexpr bool kHeldShared = std::is_same_v<T, Record> || std::is_same_v<T, Evaluation>;

template <class T>
const T& held(PyObject* self) {
  if constexpr (kHeldShared<T>) {
    return *value_of<Shared<T>>(self);
  } else if constexpr (std::is_same_v<T, SampleSet>) {
    return value_of<SampleSetValue>(self).core;
  } else {
    return value_of<T>(self);
  }
}

// The value of `self` for changing it: its own copy unless nothing else shares it.
template <class T>
T& held_for_change(PyObject* self) {
  if constexpr (kHeldShared<T>) {
    return writable(value_of<Shared<T>>(self));
  } else if constexpr (std::is_same_v<T, SampleSet>) {
    return value_of<SampleSetValue>(self).core;
  } else {
    return value_of<T>(self);
  }
}

// ---- Walks over a table ----

// The dict of every field, in the table's order.
template <class T>
Result<Ref> fields_to_dict(const T& value) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return python_error();
  for (const auto& field : fields_of<T>()) {
    KX_TRY(set_item(dict.get(), field.name, visit_field(field, value, [](const auto& member) {
                      return to_python(member);
                    })));
  }
  return dict;
}

// A value from its dict: an absent key keeps the field's default.
template <class T>
Result<T> fields_from_dict(PyObject* dict) {
  T value;
  for (const auto& field : fields_of<T>()) {
    KX_TRY_ASSIGN(item, dict_get(dict, field.name));
    if (!item) continue;
    KX_TRY(
        visit_field(field, value, [&](auto& member) { return from_python(item.get(), member); }));
  }
  return value;
}

// What None means for a constructor argument: "not given", or a value of the wrong type.
enum class NoneArgument { Default, Refused };

// A value from constructor arguments named after its fields: an absent argument keeps the
// field's default; a conversion error names the argument.
template <class T>
Result<T> fields_from_args(const BoundArgs& args, NoneArgument none = NoneArgument::Default) {
  T value;
  for (const auto& field : fields_of<T>()) {
    PyObject* argument = args[field.name];
    if (argument == nullptr || (argument == Py_None && none == NoneArgument::Default)) continue;
    auto read =
        visit_field(field, value, [&](auto& member) { return from_python(argument, member); });
    if (!read) return decorate_argument_error(field.name, std::move(read).error());
  }
  return value;
}

template <class T, size_t I>
Result<Ref> get_field(PyObject* self) {
  return visit_field(fields_of<T>()[I], held<T>(self),
                     [](const auto& member) { return to_python(member); });
}

// A setter reads the whole new value before it changes anything, so a failure leaves the field
// as it was; None fails as any other wrong value does (a time takes it as "not measured").
template <class T, size_t I>
Result<void> set_field(PyObject* self, PyObject* value) {
  return std::visit(
      [&](auto member) -> Result<void> {
        std::decay_t<decltype(std::declval<T&>().*member)> read;
        KX_TRY(from_python(value, read));
        held_for_change<T>(self).*member = std::move(read);
        return {};
      },
      fields_of<T>()[I].member);
}

// One settable property per field of T, each with its docstring (given in the table's order),
// from the field at `first` on.
template <class T, size_t First = 0, size_t N>
void add_field_properties(TypeBuilder& builder, const std::array<const char*, N>& docs) {
  static_assert(First + N == fields_of<T>().size(), "one docstring per field");
  [&]<size_t... I>(std::index_sequence<I...>) {
    (builder.property(fields_of<T>()[First + I].name, property_getter<get_field<T, First + I>>,
                      property_setter<set_field<T, First + I>>, docs[I]),
     ...);
  }(std::make_index_sequence<N>());
}

}  // namespace korvex::py::sample_set_binding
