/*
 * Converts records between sparse (COO) and dense solutions and writes records as text. to_dense
 * sizes each variable's DenseSamples from the checked element counts of its samples. expand_coo
 * then writes each sample into a zeroed block. to_sparse collects the non-zero elements of each
 * dense sample. Both copy num_occurrences unchanged and return a plain copy when the record is
 * already in the wanted form, and record_text gives fields_text one formatter per field type.
 */
#include "korvex/core/sample_set/record.hpp"

#include <algorithm>

#include "korvex/core/expression/overloaded.hpp"
#include "korvex/core/number/float_text.hpp"
#include "korvex/core/sample_set/fields.hpp"

namespace korvex::sample_set {

Result<void> expand_coo(const CooView& coo, DenseSamples& into) {
  const auto values = coo.values();
  const auto shape = coo.shape();
  const size_t count = values.size();
  const size_t axes = coo.axes();
  // Short index lists would leave values without coordinates; refuse before allocating.
  for (size_t a = 0; a < axes; ++a) {
    // Only index lists that are too short are refused; extra indices beyond the count of values
    // are never read.
    if (coo.indices(a).size() < count) {
      return fail(ErrorKind::Index, "the index list of axis " + std::to_string(a) + " holds " +
                                        std::to_string(coo.indices(a).size()) +
                                        " indices, fewer than the " + std::to_string(count) +
                                        " values of the sparse sample");
    }
  }
  KX_TRY_ASSIGN(size, checked_element_count(shape));
  const size_t elements = shape.empty() ? 1 : static_cast<size_t>(size);
  // The appended block is zeroed first because only the listed coordinates are written below.
  double* data = into.append(shape, elements);
  std::fill(data, data + elements, 0.0);
  const size_t ndim = shape.size();
  for (size_t k = 0; k < count; ++k) {
    uint64_t offset = 0;
    // A sample whose count of index lists differs from its count of shape axes fails on its first
    // value, even if every index would fit.
    bool fits = axes == ndim;
    for (size_t a = 0; fits && a < ndim; ++a) {
      uint64_t index = coo.indices(a)[k];
      if (index >= shape[a]) fits = false;
      // Row-major offset built axis by axis: in shape [3, 4], coordinates (2, 1) give 2 * 4 + 1 =
      // 9.
      offset = offset * shape[a] + index;
    }
    if (!fits) {
      std::vector<uint64_t> coordinates;
      coordinates.reserve(axes);
      for (size_t a = 0; a < axes; ++a) coordinates.push_back(coo.indices(a)[k]);
      std::string message = "Failed to get a mutable reference to the array at ";
      append_index_list(message, coordinates);
      message += ". This might be caused by the shape mismatch. shape: ";
      append_index_list(message, shape);
      return fail(ErrorKind::Index, std::move(message));
    }
    // When a coordinate is listed twice, the later value overwrites the earlier one.
    data[offset] = values[k];
  }
  return {};
}

Result<Record> to_dense(const Record& record) {
  if (is_dense(record)) return record;
  Record out;
  out.num_occurrences = record.num_occurrences;
  DenseMap dense;
  for (const auto& [name, samples] : std::get<SparseMap>(record.solution)) {
    DenseSamples arrays;
    // Sized once when every shape is usable (errors are reported below, in sample order).
    uint64_t total = 0;
    bool usable = true;
    for (size_t s = 0; usable && s < samples.size(); ++s) {
      auto count = checked_element_count(samples[s].shape());
      usable = count && !__builtin_add_overflow(total, *count, &total);
    }
    if (usable && !samples.empty()) arrays.reserve(1, static_cast<size_t>(total));
    // The first failure returns at once, and the partly built record is discarded.
    for (size_t s = 0; s < samples.size(); ++s) KX_TRY(expand_coo(samples[s], arrays));
    arrays.shrink_to_fit();
    // The source map is walked in key order, so each new entry goes at the end and the hint is
    // always right.
    dense.emplace_hint(dense.end(), name, std::move(arrays));
  }
  out.solution = std::move(dense);
  return out;
}

Record to_sparse(const Record& record) {
  // Turning a record sparse cannot fail: every dense sample has a valid shape and data.
  if (!is_dense(record)) return record;
  Record out;
  out.num_occurrences = record.num_occurrences;
  SparseMap sparse;
  for (const auto& [name, samples] : std::get<DenseMap>(record.solution)) {
    SparseSamples coos;
    for (size_t s = 0; s < samples.size(); ++s) coos.append_nonzeros(samples[s]);
    coos.shrink_to_fit();
    sparse.emplace(name, std::move(coos));
  }
  out.solution = std::move(sparse);
  return out;
}

namespace {

// Writes a COO sample like a Python tuple: (index lists, values, shape). One axis gives "(([0,
// 2],), [values], (3,))". Values use the debug number form, unlike the plain form of dense arrays.
void append_coo_text(std::string& out, const CooView& coo) {
  out += "((";
  for (size_t a = 0; a < coo.axes(); ++a) {
    if (a > 0) out += ", ";
    append_index_list(out, coo.indices(a));
  }
  // A one-element tuple needs a trailing comma, as in Python's own text.
  if (coo.axes() == 1) out += ',';
  out += "), [";
  const auto values = coo.values();
  for (size_t k = 0; k < values.size(); ++k) {
    if (k > 0) out += ", ";
    number::append_debug(out, values[k]);
  }
  out += "], (";
  const auto shape = coo.shape();
  for (size_t a = 0; a < shape.size(); ++a) {
    if (a > 0) out += ", ";
    out += std::to_string(shape[a]);
  }
  // Same trailing comma for a shape with one axis; a shape with no axes writes "()".
  if (shape.size() == 1) out += ',';
  out += "))";
}

// {'x': [sample, ...], ...}: the names as written, in single quotes.
template <class Map, class F>
void append_solution_text(std::string& out, const Map& map, F&& sample_text) {
  append_map_text(
      out, map,
      [](std::string& text, const std::string& name) {
        text += '\'';
        text += name;
        text += '\'';
      },
      [&](std::string& text, const auto& samples) {
        text += '[';
        for (size_t s = 0; s < samples.size(); ++s) {
          if (s > 0) text += ", ";
          sample_text(text, samples[s]);
        }
        text += ']';
      });
}

}  // namespace

// The overloaded set gives one formatter for the solution (dense arrays or COO tuples, chosen by
// the variant it holds) and one for the list of occurrence counts.
std::string record_text(const Record& record) {
  return fields_text(
      "Record", record,
      overloaded{[](std::string& out, const Solution& solution) {
                   if (const auto* dense = std::get_if<DenseMap>(&solution)) {
                     append_solution_text(out, *dense, [](std::string& text, ArrayView array) {
                       append_array_text(text, array);
                     });
                   } else {
                     append_solution_text(out, std::get<SparseMap>(solution), append_coo_text);
                   }
                 },
                 [](std::string& out, const std::vector<uint64_t>& counts) {
                   append_index_list(out, counts);
                 }});
}

}  // namespace korvex::sample_set
