/*
 * Writes timing records as text: each function passes fields_text a type name, the record and a
 * writer for its fields. MeasuringTime's writer is chosen by field type, so its nested SolvingTime
 * and SystemTime records appear as their own full texts.
 */
#include "korvex/core/sample_set/timing.hpp"

#include "korvex/core/expression/overloaded.hpp"
#include "korvex/core/number/float_text.hpp"
#include "korvex/core/sample_set/fields.hpp"

namespace korvex::sample_set {
namespace {

void append_time(std::string& out, const Time& time) {
  // An empty Time is written as "None", and a held one in plain number form.
  if (time) {
    number::append_plain(out, *time);
  } else {
    out += "None";
  }
}

}  // namespace

std::string solving_time_text(const SolvingTime& t) {
  return fields_text("SolvingTime", t, append_time);
}

std::string system_time_text(const SystemTime& t) {
  return fields_text("SystemTime", t, append_time);
}

std::string measuring_time_text(const MeasuringTime& t) {
  return fields_text(
      "MeasuringTime", t,
      overloaded{
          [](std::string& out, const Time& total) { append_time(out, total); },
          [](std::string& out, const SolvingTime& solve) { out += solving_time_text(solve); },
          [](std::string& out, const SystemTime& system) { out += system_time_text(system); }});
}

}  // namespace korvex::sample_set
