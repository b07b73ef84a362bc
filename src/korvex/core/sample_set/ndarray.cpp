/*
 * Checks array shapes against signed 64-bit, float64 byte and physical-memory limits before
 * anything is allocated, and writes arrays as nested-bracket text. checked_element_count runs its
 * tests in a fixed order (axis count, element overflow, float64 bytes, memory), and the first one
 * that fails picks the message. append_array_text handles scalars and arrays with an empty axis
 * itself. Otherwise it builds row-major strides and hands the recursion to ArrayPrinter, which
 * abbreviates once the data holds 500 or more elements.
 */
#include "korvex/core/sample_set/ndarray.hpp"

#include <unistd.h>

#include <algorithm>
#include <limits>

#include "korvex/core/number/float_text.hpp"

namespace korvex::sample_set {
namespace {

std::string shape_text(std::span<const uint64_t> shape) {
  std::string out;
  append_index_list(out, shape);
  return out;
}

// Physical memory in bytes: an array larger than this could only be "allocated" by the
// kernel's overcommit and would then bring the machine down while being zeroed.
uint64_t physical_memory() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page_size = sysconf(_SC_PAGE_SIZE);
  // When sysconf cannot report the memory size, the result is the largest value, so the memory
  // test in checked_element_count never refuses.
  if (pages <= 0 || page_size <= 0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

constexpr size_t kManyElements = 500;
constexpr size_t kLimitLastAxes = 11;
constexpr size_t kLimitOtherAxes = 6;

struct ArrayPrinter {
  std::string& out;
  ArrayView array;
  std::vector<uint64_t> strides;  // in elements
  bool abbreviate;

  // Entries shown per axis: up to 11 on the last two axes and 6 on the others, with no limit when
  // not abbreviating; for shape [2, 3, 4], axis 0 (two axes from the end) gets 6 and axes 1 and 2
  // get 11.
  size_t limit(size_t axis) const {
    if (!abbreviate) return std::numeric_limits<size_t>::max();
    size_t from_last = array.shape.size() - 1 - axis;
    return from_last <= 1 ? kLimitLastAxes : kLimitOtherAxes;
  }

  template <class F>
  void entries(size_t length, size_t limit, const std::string& separator, F&& entry) {
    if (length == 0) return;
    if (length <= limit) {
      for (size_t i = 0; i < length; ++i) {
        if (i > 0) out += separator;
        entry(i);
      }
      return;
    }
    // Shows limit / 2 entries from each end around "..."; for length 1000 and limit 11 that is
    // entries 0 to 4, "...", then 995 to 999.
    size_t edge = limit / 2;
    for (size_t i = 0; i < edge; ++i) {
      if (i > 0) out += separator;
      entry(i);
    }
    // Without this check, an edge of 0 would put a separator before the "...", which then has no
    // leading entries.
    if (edge > 0) out += separator;
    out += "...";
    for (size_t i = length - edge; i < length; ++i) {
      out += separator;
      entry(i);
    }
  }

  void print(size_t axis, uint64_t offset) {
    size_t ndim = array.shape.size();
    size_t remaining = ndim - axis;
    if (remaining == 1) {
      out += '[';
      entries(array.shape[axis], limit(axis), ", ",
              [&](size_t i) { number::append_plain(out, array.data[offset + i]); });
      out += ']';
      return;
    }
    std::string separator = ",\n";
    // Each axis further below adds one blank line between blocks, and the indent of axis + 1
    // spaces lines rows up under the brackets already opened; for a 3-D array, axis 0 separates
    // with ",\n\n " and axis 1 with ",\n  ".
    separator.append(remaining - 2, '\n');
    separator.append(axis + 1, ' ');
    out += '[';
    entries(array.shape[axis], limit(axis), separator,
            [&](size_t i) { print(axis + 1, offset + i * strides[axis]); });
    out += ']';
  }
};

}  // namespace

// Starts from the 8 bytes of one element and multiplies in each non-zero length; shape [2^60, 0]
// gives 2^63 bytes, above the int64 maximum, so it is refused even though it holds no elements.
bool float64_shape_fits(std::span<const uint64_t> shape) {
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t bytes = sizeof(double);
  for (uint64_t length : shape) {
    if (length > kMax) return false;
    if (length == 0) continue;
    if (__builtin_mul_overflow(bytes, length, &bytes) || bytes > kMax) return false;
  }
  return true;
}

Result<uint64_t> checked_element_count(std::span<const uint64_t> shape) {
  if (shape.size() > kMaxAxes) {
    return fail(ErrorKind::Value, "the shape " + shape_text(shape) + " has " +
                                      std::to_string(shape.size()) + " axes, more than " +
                                      std::to_string(kMaxAxes));
  }
  // Every axis length must fit too, even when another axis is empty: NumPy takes them signed.
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // Once an axis of length 0 makes count 0, the multiplying stops, but every length is still
  // checked against kMax; [0, 2^63] overflows on that check alone.
  uint64_t count = 1;
  bool overflow = false;
  for (uint64_t length : shape) {
    overflow |= length > kMax;
    if (!overflow && count != 0) {
      overflow |= __builtin_mul_overflow(count, length, &count) || count > kMax;
    }
  }
  if (overflow) {
    return fail(ErrorKind::Value, "the shape " + shape_text(shape) +
                                      " has more elements than fit in a signed 64-bit size");
  }
  // This catches counts that fit int64 but whose bytes do not; 2^61 elements fit, but 2^61 times 8
  // bytes overflows.
  if (!float64_shape_fits(shape)) {
    return fail(ErrorKind::Value, "the shape " + shape_text(shape) +
                                      " has more elements than a float64 array can hold");
  }
  // Compares elements rather than bytes, so the memory size divided by 8 cannot overflow.
  if (count > physical_memory() / sizeof(double)) {
    return fail(ErrorKind::Value, "the shape " + shape_text(shape) + " has " +
                                      std::to_string(count) + " elements, more than fit in memory");
  }
  return count;
}

void append_index_list(std::string& out, std::span<const uint64_t> values) {
  out += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(values[i]);
  }
  out += ']';
}

void append_array_text(std::string& out, ArrayView array) {
  size_t ndim = array.shape.size();
  if (ndim == 0) {
    // A shape with no axes is a scalar; empty data prints as 0.
    number::append_plain(out, array.data.empty() ? 0.0 : array.data[0]);
    return;
  }
  // With any axis of length 0 there is nothing to print, so only ndim brackets are opened and
  // closed: shape [2, 0, 3] gives "[[[]]]".
  if (std::find(array.shape.begin(), array.shape.end(), 0) != array.shape.end()) {
    out.append(ndim, '[');
    out.append(ndim, ']');
    return;
  }
  // Strides start at 1 and are filled in below. Abbreviation depends on the size of the data, not
  // on the product of the shape.
  ArrayPrinter printer{out, array, std::vector<uint64_t>(ndim, 1),
                       array.data.size() >= kManyElements};
  // Row-major strides, filled from the last axis back: shape [2, 3, 4] gives [12, 4, 1].
  for (size_t axis = ndim - 1; axis > 0; --axis) {
    printer.strides[axis - 1] = printer.strides[axis] * array.shape[axis];
  }
  printer.print(0, 0);
}

}  // namespace korvex::sample_set
