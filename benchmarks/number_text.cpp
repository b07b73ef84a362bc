// The shortest-digits generator (core/number/shortest_digits.cpp) against std::to_chars, in the
// two places the digits are used: the JSON writer's numbers and the plain text of the printer and
// the sample-set reprs. Both sides run in the same process on the same two million doubles, and
// the plain texts of both are compared byte for byte on the way.
//
// Build and run against the Release tree (from the repository root):
//   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release \
//       -DPython_EXECUTABLE=$(which python3) && ninja -C build/rel
//   g++ -std=c++20 -O2 -Isrc benchmarks/number_text.cpp build/rel/libkorvex_core.a \
//       -o build/rel/number_text && build/rel/number_text
#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/core/number/float_text.hpp"
#include "korvex/core/number/shortest_digits.hpp"

namespace {

using korvex::number::Decimal;

// The plain layout from std::to_chars's scientific form: the printer's number text before both
// layers shared one writer.
void to_chars_plain(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  char buffer[32];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, written.ptr - buffer);
  const size_t e = text.find('e');
  int exponent = 0;
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent);
  std::string_view mantissa = text.substr(0, e);
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  char digit_buffer[20];
  size_t digit_count = 0;
  for (char c : mantissa) {
    if (c != '.') digit_buffer[digit_count++] = c;
  }
  const std::string_view digits(digit_buffer, digit_count);
  const long integral = static_cast<long>(exponent) + 1;
  const long count = static_cast<long>(digit_count);
  if (integral <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-integral), '0');
    out += digits;
  } else if (integral >= count) {
    out += digits;
    out.append(static_cast<size_t>(integral - count), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(integral));
    out += '.';
    out += digits.substr(static_cast<size_t>(integral));
  }
}

// The shortest digits and exponent of a finite positive double read back from std::to_chars.
Decimal to_chars_decimal(double value) {
  char buffer[32];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  uint64_t digits = 0;
  int count = 0;
  const char* p = buffer;
  for (; *p != 'e'; ++p) {
    if (*p != '.') {
      digits = digits * 10 + static_cast<uint64_t>(*p - '0');
      ++count;
    }
  }
  int exponent = 0;
  std::from_chars(p + (p[1] == '+' ? 2 : 1), written.ptr, exponent);
  while (digits % 10 == 0) {
    digits /= 10;
    ++exponent;
    --count;
  }
  return Decimal{digits, exponent - count + 1};
}

Decimal stripped(Decimal d) {
  while (d.digits % 10 == 0) {
    d.digits /= 10;
    ++d.exponent;
  }
  return d;
}

std::vector<double> inputs(size_t per_kind) {
  std::mt19937_64 random(20260613);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::vector<double> out;
  out.reserve(4 * per_kind);
  for (size_t i = 0; i < per_kind;) {  // any finite bit pattern
    double value = std::bit_cast<double>(random());
    if (std::isfinite(value)) {
      out.push_back(value);
      ++i;
    }
  }
  for (size_t i = 0; i < per_kind; ++i) out.push_back(unit(random));  // solver output
  for (size_t i = 0; i < per_kind; ++i) {  // coefficients written by hand: 0.25, 13.7, -2
    out.push_back(static_cast<double>(static_cast<int64_t>(random() % 20001) - 10000) / 100.0);
  }
  for (size_t i = 0; i < per_kind; ++i) {  // every magnitude a model meets
    out.push_back((unit(random) - 0.5) * std::pow(10.0, exponent(random)));
  }
  return out;
}

template <class F>
double best_ns(const std::vector<double>& values, F&& run) {
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    auto start = std::chrono::steady_clock::now();
    run();
    std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count() / static_cast<double>(values.size()));
  }
  return best;
}

volatile uint64_t sink;

void row(const char* name, double ours, double reference) {
  std::printf("%-44s ours %6.1f ns  std::to_chars %6.1f ns  ratio %4.2fx\n", name, ours, reference,
              ours / reference);
}

}  // namespace

int main() {
  const std::vector<double> values = inputs(500000);

  // The same text, byte for byte, and the same digits.
  size_t text_mismatches = 0;
  size_t digit_mismatches = 0;
  std::string a;
  std::string b;
  for (double value : values) {
    a.clear();
    b.clear();
    korvex::number::append_plain(a, value);
    to_chars_plain(b, value);
    text_mismatches += a != b;
    if (value != 0.0) {
      Decimal own = stripped(korvex::number::shortest_decimal(std::fabs(value)));
      Decimal lib = to_chars_decimal(std::fabs(value));
      digit_mismatches += own.digits != lib.digits || own.exponent != lib.exponent;
    }
  }
  std::printf("%zu doubles: %zu plain texts and %zu digit strings differ\n", values.size(),
              text_mismatches, digit_mismatches);

  std::vector<double> magnitudes;
  for (double value : values) {
    if (value != 0.0) magnitudes.push_back(std::fabs(value));
  }
  row("shortest digits alone",
      best_ns(magnitudes,
              [&] {
                uint64_t sum = 0;
                for (double m : magnitudes) sum += korvex::number::shortest_decimal(m).digits;
                sink = sum;
              }),
      best_ns(magnitudes, [&] {
        uint64_t sum = 0;
        for (double m : magnitudes) sum += to_chars_decimal(m).digits;
        sink = sum;
      }));

  std::vector<char> buffer(values.size() * korvex::number::kMaxJsonNumber);
  row("JSON number (ours whole; to_chars bare)",
      best_ns(values,
              [&] {
                char* p = buffer.data();
                for (double v : values) p = korvex::number::write_json_number(p, v);
                sink = static_cast<uint64_t>(p - buffer.data());
              }),
      best_ns(values, [&] {
        char* p = buffer.data();
        for (double v : values) p = std::to_chars(p, p + 32, v).ptr;
        sink = static_cast<uint64_t>(p - buffer.data());
      }));

  std::string text;
  text.reserve(values.size() * 32);
  row("plain text (printer, reprs)",
      best_ns(values,
              [&] {
                text.clear();
                for (double v : values) korvex::number::append_plain(text, v);
                sink = text.size();
              }),
      best_ns(values, [&] {
        text.clear();
        for (double v : values) to_chars_plain(text, v);
        sink = text.size();
      }));
  return text_mismatches == 0 && digit_mismatches == 0 ? 0 : 1;
}
