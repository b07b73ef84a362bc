/*
 * Writes Number values as text: integers through std::to_chars, floats through
 * number::append_plain. It also answers the two sign questions the printer asks when it turns
 * negative literals and coefficients into subtractions.
 */
#include "korvex/core/print/number_text.hpp"

#include <charconv>
#include <cmath>

#include "korvex/core/number/float_text.hpp"

namespace korvex {

void append_number_text(std::string& out, const Number& value) {
  switch (value.kind) {
    case Number::Kind::Integer: {
      char buffer[24];
      // 24 characters fit any 64-bit integer with its sign.
      const auto written = std::to_chars(buffer, buffer + sizeof buffer, value.integer);
      out.append(buffer, written.ptr);
      return;
    }
    case Number::Kind::Float:
      number::append_plain(out, value.real);
      return;
  }
}

std::string number_text(const Number& value) {
  std::string out;
  append_number_text(out, value);
  return out;
}

bool text_has_minus(const Number& value) {
  switch (value.kind) {
    case Number::Kind::Integer:
      return value.integer < 0;
    case Number::Kind::Float:
      // -0.0 counts as having a minus sign. A NaN never does, whatever its sign bit.
      return std::signbit(value.real) && !std::isnan(value.real);
  }
  return false;
}

bool is_minus_one(const Number& value) {
  switch (value.kind) {
    case Number::Kind::Integer:
      return value.integer == -1;
    case Number::Kind::Float:
      // The float -1.0 counts as well as the integer -1.
      return value.real == -1.0;
  }
  return false;
}

}  // namespace korvex
