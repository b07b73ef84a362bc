// An n-dimensional array of doubles: a shape and its elements in row-major order, held
// contiguously so conversions to and from NumPy are one copy.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "korvex/core/error.hpp"

namespace korvex::sample_set {

// NumPy's own limit on the number of axes.
constexpr size_t kMaxAxes = 32;

struct NdArray {
  std::vector<uint64_t> shape;
  std::vector<double> data;  // row-major; size is the product of shape (1 for no axes)

  // Elements compare as floats, so an array holding NaN never equals another one.
  bool operator==(const NdArray&) const = default;
};

// Whether NumPy can hold a float64 array of `shape`: every axis length, and the product of the
// non-zero lengths times the 8 bytes of an element, fit a signed 64-bit size. NumPy refuses more
// even when another axis is 0 and the array holds nothing.
bool float64_shape_fits(std::span<const uint64_t> shape);

// A read-only look at an array held elsewhere (one sample of a block, or an NdArray).
struct ArrayView {
  std::span<const uint64_t> shape;
  std::span<const double> data;  // row-major; size is the product of shape (1 for no axes)
};
inline ArrayView view(const NdArray& array) { return {array.shape, array.data}; }

// The number of elements of `shape`, refused when it does not fit a signed 64-bit size or when
// so many doubles could never be allocated; checked before anything is allocated.
Result<uint64_t> checked_element_count(std::span<const uint64_t> shape);

// "{name: value, ...}" for the entries of a map, each name written by key(out, name) and each
// value by value(out, entry).
template <class Map, class Key, class Value>
void append_map_text(std::string& out, const Map& map, Key&& key, Value&& value) {
  out += '{';
  bool first = true;
  for (const auto& [name, entry] : map) {
    if (!first) out += ", ";
    first = false;
    key(out, name);
    out += ": ";
    value(out, entry);
  }
  out += '}';
}

// "[1, 3]": a list of integers in brackets.
void append_index_list(std::string& out, std::span<const uint64_t> values);

// The array text form: nested brackets with line breaks by depth and abbreviation of arrays of
// 500 or more elements; elements in the plain decimal form.
void append_array_text(std::string& out, ArrayView array);

}  // namespace korvex::sample_set
