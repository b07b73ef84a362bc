// The fields of the record-like values, each class's listed once in the order every form uses
// (constructor, dict, JSON, text): its name and where it lives. Readers and writers walk a table
// and pick their conversion by the field's type, so a field is added in one place and a form
// that cannot convert its type fails to compile.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <type_traits>
#include <variant>

#include "korvex/core/sample_set/evaluation.hpp"
#include "korvex/core/sample_set/record.hpp"
#include "korvex/core/sample_set/sample_set.hpp"
#include "korvex/core/sample_set/timing.hpp"

namespace korvex::sample_set {

// A field of `Class` whose type is one of `Types`.
template <class Class, class... Types>
struct Field {
  using Owner = Class;
  const char* name;
  std::variant<Types Class::*...> member;
};

// Calls fn(value.*member) with the field's own type, for a const or a mutable value.
template <class Value, class Class, class... Types, class F>
decltype(auto) visit_field(const Field<Class, Types...>& field, Value& value, F&& fn) {
  return std::visit([&](auto member) -> decltype(auto) { return fn(value.*member); }, field.member);
}

// The names of a table, as the JSON reader's structure() takes them.
template <class Class, class... Types, size_t N>
constexpr std::array<const char*, N> field_names(const std::array<Field<Class, Types...>, N>& t) {
  std::array<const char*, N> names{};
  for (size_t i = 0; i < N; ++i) names[i] = t[i].name;
  return names;
}

inline constexpr std::array<Field<Record, Solution, std::vector<uint64_t>>, 2> kRecordFields{{
    {"solution", &Record::solution},
    {"num_occurrences", &Record::num_occurrences},
}};

inline constexpr std::array<
    Field<Evaluation, std::vector<double>, FloatMap, ForallMap, std::vector<FloatMap>>, 6>
    kEvaluationFields{{
        {"energy", &Evaluation::energy},
        {"objective", &Evaluation::objective},
        {"constraint_violations", &Evaluation::constraint_violations},
        {"constraint_forall", &Evaluation::constraint_forall},
        {"constraint_values", &Evaluation::constraint_values},
        {"penalty", &Evaluation::penalty},
    }};

inline constexpr std::array<Field<SolvingTime, Time>, 3> kSolvingTimeFields{{
    {"preprocess", &SolvingTime::preprocess},
    {"solve", &SolvingTime::solve},
    {"postprocess", &SolvingTime::postprocess},
}};

inline constexpr std::array<Field<SystemTime, Time>, 5> kSystemTimeFields{{
    {"post_problem_and_instance_data", &SystemTime::post_problem_and_instance_data},
    {"request_queue", &SystemTime::request_queue},
    {"fetch_problem_and_instance_data", &SystemTime::fetch_problem_and_instance_data},
    {"fetch_result", &SystemTime::fetch_result},
    {"deserialize_solution", &SystemTime::deserialize_solution},
}};

inline constexpr std::array<Field<MeasuringTime, SolvingTime, SystemTime, Time>, 3>
    kMeasuringTimeFields{{
        {"solve", &MeasuringTime::solve},
        {"system", &MeasuringTime::system},
        {"total", &MeasuringTime::total},
    }};

// The metadata of a sample set is the binding's own, held beside these.
inline constexpr std::array<Field<SampleSet, Shared<Record>, Shared<Evaluation>, MeasuringTime>, 3>
    kSampleSetFields{{
        {"record", &SampleSet::record},
        {"evaluation", &SampleSet::evaluation},
        {"measuring_time", &SampleSet::measuring_time},
    }};

// The table of a class, for code written once over all of them.
template <class T>
constexpr const auto& fields_of() {
  if constexpr (std::is_same_v<T, Record>) {
    return kRecordFields;
  } else if constexpr (std::is_same_v<T, Evaluation>) {
    return kEvaluationFields;
  } else if constexpr (std::is_same_v<T, SolvingTime>) {
    return kSolvingTimeFields;
  } else if constexpr (std::is_same_v<T, SystemTime>) {
    return kSystemTimeFields;
  } else if constexpr (std::is_same_v<T, MeasuringTime>) {
    return kMeasuringTimeFields;
  } else {
    static_assert(std::is_same_v<T, SampleSet>, "a class without a field table");
    return kSampleSetFields;
  }
}

// "{class_name}(name=value, ...)": the text forms, each value written by text(out, member).
template <class T, class F>
std::string fields_text(const char* class_name, const T& value, F&& text) {
  std::string out = class_name;
  out += '(';
  bool first = true;
  for (const auto& field : fields_of<T>()) {
    if (!first) out += ", ";
    first = false;
    out += field.name;
    out += '=';
    visit_field(field, value, [&](const auto& member) { text(out, member); });
  }
  out += ')';
  return out;
}

}  // namespace korvex::sample_set
