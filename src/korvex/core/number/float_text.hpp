// The decimal text forms of doubles, shared by the printer and the sample sets: all of them start
// from the shortest digits that read back to the same double and differ only in layout.
#pragma once

#include <string>

namespace korvex::number {

// Plain form: never an exponent, no fraction for integral values (2, 0.5, 1e20 written out);
// "NaN", "inf" and "-inf" for the values without digits, "-0" for negative zero.
void append_plain(std::string& out, double value);
// Debug form: at least one fractional digit; exponent form below 1e-4 or from 1e16 on.
void append_debug(std::string& out, double value);
// JSON form: ".0" for integral values, exponent form outside [1e-5, 1e16), null when not finite,
// written at `out`, which must have room for kMaxJsonNumber bytes (the text takes at
// most 24; the rest is scratch room for fixed-size copies); returns the end. `exponent_plus`
// writes "1e+16" for "1e16", as some generic JSON serialisers do.
constexpr int kMaxJsonNumber = 48;
char* write_json_number(char* out, double value, bool exponent_plus = false);

}  // namespace korvex::number
