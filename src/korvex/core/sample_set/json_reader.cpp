// The own JSON forms read into records, evaluations and timing records.
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "korvex/core/expression/overloaded.hpp"
#include "korvex/core/sample_set/fields.hpp"
#include "korvex/core/sample_set/json.hpp"
#include "korvex/core/sample_set/json_parser.hpp"

namespace korvex::sample_set {
namespace {

using json_detail::Reader;
using json_detail::Status;

constexpr std::array<bool, 2> kAllOf2{true, true};
constexpr std::array<bool, 3> kAllOf3{true, true, true};

Status read_array_object(Reader& r, NdArray& out) {
  if (r.peek() != '{') return r.invalid_type("an array object with `v`, `dim` and `data`");
  static constexpr std::array<const char*, 3> kFields{"v", "dim", "data"};
  std::array<bool, 3> seen{};
  uint64_t version = 0;
  KX_TRY(r.object([&](std::string&& key) -> Status {
    size_t i = 0;
    while (i < 3 && key != kFields[i]) ++i;
    if (i == 3) {
      return r.error_at(r.pos(), "unknown field `" + key + "`, expected one of `v`, `dim`, `data`");
    }
    if (seen[i]) return r.error_at(r.pos(), "duplicate field `" + key + "`");
    seen[i] = true;
    if (i == 0) {
      KX_TRY_ASSIGN(v, r.u64());
      version = v;
      if (version != 1) {
        return r.error_at(r.pos(), "unknown array version: " + std::to_string(version));
      }
      return {};
    }
    return i == 1 ? r.integers(out.shape) : r.floats(out.data);
  }));
  for (size_t i = 0; i < 3; ++i) {
    if (!seen[i]) return r.error_at(r.pos(), std::string("missing field `") + kFields[i] + "`");
  }
  if (out.shape.size() > kMaxAxes) {
    return r.error_at(r.pos(), "the array has " + std::to_string(out.shape.size()) +
                                   " axes, more than " + std::to_string(kMaxAxes));
  }
  // The shape must be one NumPy can hold (an empty array of shape [0, 2^63 - 1] cannot be handed
  // out), and then the product of all lengths is the number of elements.
  bool fits = float64_shape_fits(out.shape);
  uint64_t count = 1;
  if (fits) {
    for (uint64_t length : out.shape) count *= length;
  }
  if (!fits || count != out.data.size()) {
    return r.error_at(r.pos(), "data and dimension must match in size");
  }
  return {};
}

// A variable's dense samples, each read into one reused array and appended to the block.
Status read_dense_samples(Reader& r, DenseSamples& out) {
  if (r.peek() != '[') return r.invalid_type("a sequence");
  NdArray scratch;
  KX_TRY(r.array([&]() -> Status {
    scratch.shape.clear();
    scratch.data.clear();
    KX_TRY(read_array_object(r, scratch));
    out.append(view(scratch));
    return {};
  }));
  out.shrink_to_fit();
  return {};
}

Status read_coo(Reader& r, CooFormat& out) {
  static constexpr std::array<const char*, 3> kFields{"non_zero_indices", "non_zero_values",
                                                      "shape"};
  return r.structure("COOFormat", kFields, kAllOf3, [&](size_t i) -> Status {
    if (i == 0) {
      return r.list(out.non_zero_indices, [&]() -> Result<std::vector<uint64_t>> {
        std::vector<uint64_t> axis;
        KX_TRY(r.integers(axis));
        return axis;
      });
    }
    return i == 1 ? r.floats(out.non_zero_values) : r.integers(out.shape);
  });
}

// The array of one variable's sparse samples, each read by read_one(coo), in both readings.
template <class F>
Status sparse_samples(Reader& r, SparseSamples& out, F&& read_one) {
  KX_TRY(r.array([&]() -> Status {
    CooFormat coo;
    KX_TRY(read_one(coo));
    out.push_back(std::move(coo));
    return {};
  }));
  out.shrink_to_fit();
  return {};
}

Status read_sparse_samples(Reader& r, SparseSamples& out) {
  if (r.peek() != '[') return r.invalid_type("a sequence");
  return sparse_samples(r, out, [&](CooFormat& coo) { return read_coo(r, coo); });
}

Status read_solution(Reader& r, Solution& out) {
  if (r.peek() != '{') return r.invalid_type("enum Solution");
  int variants = 0;
  KX_TRY(r.object([&](std::string&& key) -> Status {
    if (variants++ > 0) {
      return r.error_at(r.pos(), "expected exactly one of the keys `Sparse` and `Dense`");
    }
    if (key == "Sparse") {
      SparseMap map;
      KX_TRY(r.map(map, [&](SparseSamples& samples) { return read_sparse_samples(r, samples); }));
      out = std::move(map);
      return {};
    }
    if (key == "Dense") {
      DenseMap map;
      KX_TRY(r.map(map, [&](DenseSamples& samples) { return read_dense_samples(r, samples); }));
      out = std::move(map);
      return {};
    }
    return r.error_at(r.pos(), "unknown variant `" + key + "`, expected `Sparse` or `Dense`");
  }));
  if (variants == 0) {
    return r.error_at(r.pos(), "expected exactly one of the keys `Sparse` and `Dense`");
  }
  return {};
}

// The values of the field types the two readings share; `Floats` reads a list of floats as the
// reading does (the own form strictly, the dict form's JSON as a generic reader would).
template <class Floats>
struct FieldValues {
  Reader& r;
  Floats floats;  // Status(std::vector<double>&)

  Status operator()(std::vector<double>& values) const { return floats(values); }
  Status operator()(std::vector<uint64_t>& values) const { return r.integers(values); }
  Status operator()(FloatMap& map) const { return r.map(map, floats); }
  Status operator()(ForallMap& map) const {
    return r.map(map, [&](IndexTuples& tuples) {
      return r.list(tuples, [&]() -> Result<std::vector<uint64_t>> {
        std::vector<uint64_t> tuple;
        KX_TRY(r.integers(tuple));
        return tuple;
      });
    });
  }
  Status operator()(std::vector<FloatMap>& maps) const {
    return r.list(maps, [&]() -> Result<FloatMap> {
      FloatMap map;
      KX_TRY((*this)(map));
      return map;
    });
  }
};
template <class Floats>
FieldValues(Reader&, Floats) -> FieldValues<Floats>;

// The own form of a value: its fields by name (or all of them in order, as an array), each read
// by value(member); a field marked in `required` must be present.
template <class T, size_t N, class F>
Status read_fields(Reader& r, const char* name, const std::array<bool, N>& required, T& out,
                   F&& value) {
  static constexpr auto kNames = field_names(fields_of<T>());
  return r.structure(name, kNames, required,
                     [&](size_t i) { return visit_field(fields_of<T>()[i], out, value); });
}

Status read_strict_floats(Reader& r, std::vector<double>& out) { return r.floats(out); }

auto strict_values(Reader& r) {
  return FieldValues{r, [&r](std::vector<double>& v) { return read_strict_floats(r, v); }};
}

Status read_record(Reader& r, Record& out) {
  return read_fields(
      r, "PyRecord", kAllOf2, out,
      overloaded{[&](Solution& solution) { return read_solution(r, solution); }, strict_values(r)});
}

Status read_evaluation(Reader& r, Evaluation& out) {
  std::array<bool, kEvaluationFields.size()> required;
  required.fill(true);
  return read_fields(r, "PyEvaluation", required, out, strict_values(r));
}

Status read_time(Reader& r, Time& out) {
  KX_TRY_ASSIGN(value, r.time());
  out = value;
  return {};
}

template <class T>
Status read_times(Reader& r, const char* name, T& out) {
  std::array<bool, fields_of<T>().size()> required{};
  return read_fields(r, name, required, out, [&](Time& time) { return read_time(r, time); });
}

Status read_solving_time(Reader& r, SolvingTime& out) {
  return read_times(r, "PySolvingTime", out);
}

Status read_system_time(Reader& r, SystemTime& out) { return read_times(r, "PySystemTime", out); }

Status read_measuring_time(Reader& r, MeasuringTime& out) {
  return read_fields(r, "PyMeasuringTime", std::array<bool, 3>{true, true, false}, out,
                     overloaded{[&](SolvingTime& solve) { return read_solving_time(r, solve); },
                                [&](SystemTime& system) { return read_system_time(r, system); },
                                [&](Time& total) { return read_time(r, total); }});
}

// ---- The JSON of a sample set's dict form ----
// What a generic reader gives and the dict form then reads, reproduced: any doubt is a failure,
// and the caller takes the generic route instead.

Status unsure(Reader& r) { return r.error_here("left to the generic reader"); }

// A number where a float is read: an integer as the integer it is (so -0 is 0.0), converted as
// an integer converts to a float; a fraction or exponent by correctly rounded parsing.
Result<double> generic_f64(Reader& r) {
  if (!Reader::number_start(r.peek())) return unsure(r).error();
  bool integral;
  KX_TRY_ASSIGN(digits, r.number_text(integral));
  if (!integral) {
    double value = 0.0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return unsure(r).error();
    return value;
  }
  // Beyond 64 bits a generic reader makes a float of its own; not ours to guess.
  if (digits[0] == '-') {
    int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc()) return unsure(r).error();
    (void)end;
    return static_cast<double>(value);
  }
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc()) return unsure(r).error();
  (void)end;
  return static_cast<double>(value);
}

Status generic_floats(Reader& r, std::vector<double>& out) {
  return r.list(out, [&] { return generic_f64(r); });
}

auto generic_values(Reader& r) {
  return FieldValues{r, [&r](std::vector<double>& v) { return generic_floats(r, v); }};
}

Result<Time> generic_time(Reader& r) {
  if (r.peek() == 'n') {
    KX_TRY(r.literal("null"));
    return Time{};
  }
  KX_TRY_ASSIGN(value, generic_f64(r));
  return Time{value};
}

// An object whose known keys are read by `field` (each at most once) and the others skipped.
template <size_t N, class F>
Status generic_dict(Reader& r, const std::array<const char*, N>& keys, F&& field) {
  if (r.peek() != '{') return unsure(r);
  std::array<bool, N> seen{};
  return r.object([&](std::string&& key) -> Status {
    for (size_t i = 0; i < N; ++i) {
      if (key == keys[i]) {
        if (seen[i]) return unsure(r);  // a generic reader keeps the last; rare enough to leave
        seen[i] = true;
        return field(i);
      }
    }
    return r.skip();
  });
}

// A sparse sample as a generic reader gives it: three lists.
Status generic_coo(Reader& r, CooFormat& out) {
  if (r.peek() != '[') return unsure(r);
  size_t count = 0;
  KX_TRY(r.array([&]() -> Status {
    if (r.peek() != '[') return unsure(r);
    switch (count++) {
      case 0:
        return r.list(out.non_zero_indices, [&]() -> Result<std::vector<uint64_t>> {
          std::vector<uint64_t> axis;
          KX_TRY(r.integers(axis));
          return axis;
        });
      case 1:
        return generic_floats(r, out.non_zero_values);
      case 2:
        return r.integers(out.shape);
      default:
        return unsure(r);
    }
  }));
  return count == 3 ? Status{} : unsure(r);
}

// One dense sample written as nested lists (a bare number for no axes). The shape is what the
// first elements give; every list at one depth must have one length, every number sit at the
// depth of the last axis, and an empty list ends the axes.
struct NestedShape {
  std::vector<uint64_t> lengths;  // by depth, as first seen
  int axes = -1;                  // unknown until a number or an empty list is met
};

Status generic_nested(Reader& r, NestedShape& shape, size_t depth, std::vector<double>& out) {
  if (r.peek() != '[') {
    if (shape.axes >= 0 && static_cast<size_t>(shape.axes) != depth) return unsure(r);
    shape.axes = static_cast<int>(depth);
    KX_TRY_ASSIGN(value, generic_f64(r));
    out.push_back(value);
    return {};
  }
  if (depth >= kMaxAxes || (shape.axes >= 0 && depth >= static_cast<size_t>(shape.axes))) {
    return unsure(r);
  }
  uint64_t length = 0;
  KX_TRY(r.array([&]() -> Status {
    ++length;
    return generic_nested(r, shape, depth + 1, out);
  }));
  if (length == 0) {
    if (shape.axes >= 0 && static_cast<size_t>(shape.axes) != depth + 1) return unsure(r);
    shape.axes = static_cast<int>(depth) + 1;
  }
  if (shape.lengths.size() <= depth) shape.lengths.resize(depth + 1, UINT64_MAX);
  if (shape.lengths[depth] == UINT64_MAX) {
    shape.lengths[depth] = length;
  } else if (shape.lengths[depth] != length) {
    return unsure(r);
  }
  return {};
}

Status generic_dense_samples(Reader& r, DenseSamples& out) {
  if (r.peek() != '[') return unsure(r);
  NestedShape shape;
  std::vector<double> scratch;
  KX_TRY(r.array([&]() -> Status {
    shape.lengths.clear();
    shape.axes = -1;
    scratch.clear();
    KX_TRY(generic_nested(r, shape, 0, scratch));
    shape.lengths.resize(static_cast<size_t>(shape.axes));
    // The rules above make the numbers fill the shape; a block must never hold less.
    uint64_t count = 1;
    for (uint64_t length : shape.lengths) count *= length;
    if (!float64_shape_fits(shape.lengths) || count != scratch.size()) return unsure(r);
    out.append(ArrayView{shape.lengths, scratch});
    return {};
  }));
  out.shrink_to_fit();
  return {};
}

// The solution as the dict form reads it: sparse if every sample of every variable is a sparse
// triple, else dense if every one is nested lists of numbers.
Status generic_solution(Reader& r, Solution& out) {
  if (r.peek() != '{') return unsure(r);
  Reader::Mark start = r.mark();
  std::vector<std::string> names;
  auto no_repeats = [&](const std::string& name) {
    // A repeated name hides its first value from a generic reader; leave that case to it.
    for (const auto& seen : names) {
      if (seen == name) return false;
    }
    names.push_back(name);
    return true;
  };
  SparseMap sparse;
  Status read = r.object([&](std::string&& name) -> Status {
    if (!no_repeats(name)) return unsure(r);
    if (r.peek() != '[') return unsure(r);
    SparseSamples samples;
    KX_TRY(sparse_samples(r, samples, [&](CooFormat& coo) { return generic_coo(r, coo); }));
    sparse.emplace(std::move(name), std::move(samples));
    return {};
  });
  if (read) {
    out = std::move(sparse);
    return {};
  }
  r.reset(start);
  names.clear();
  DenseMap dense;
  KX_TRY(r.object([&](std::string&& name) -> Status {
    if (!no_repeats(name)) return unsure(r);
    DenseSamples samples;
    KX_TRY(generic_dense_samples(r, samples));
    dense.emplace(std::move(name), std::move(samples));
    return {};
  }));
  out = std::move(dense);
  return {};
}

// The fields of `out` as the dict form reads them, each read by value(member).
template <class T, class F>
Status generic_fields(Reader& r, T& out, F&& value) {
  static constexpr auto kNames = field_names(fields_of<T>());
  return generic_dict(r, kNames,
                      [&](size_t i) { return visit_field(fields_of<T>()[i], out, value); });
}

Status generic_time_field(Reader& r, Time& out) {
  KX_TRY_ASSIGN(value, generic_time(r));
  out = value;
  return {};
}

Status generic_record(Reader& r, Record& out) {
  return generic_fields(
      r, out,
      overloaded{[&](Solution& solution) { return generic_solution(r, solution); },
                 generic_values(r)});
}

Status generic_evaluation(Reader& r, Evaluation& out) {
  return generic_fields(r, out, generic_values(r));
}

Status generic_measuring_time(Reader& r, MeasuringTime& out) {
  auto time = [&](Time& value) { return generic_time_field(r, value); };
  return generic_fields(
      r, out,
      overloaded{[&](SolvingTime& solve) { return generic_fields(r, solve, time); },
                 [&](SystemTime& system) { return generic_fields(r, system, time); }, time});
}

// The value of "metadata": only where it lies in the text; the binding reads it.
Status generic_metadata(Reader& r, SampleSetParts& out) {
  if (r.peek() != '{') return unsure(r);
  out.has_metadata = true;
  out.metadata_begin = r.pos();
  KX_TRY(r.skip());
  out.metadata_end = r.pos();
  return {};
}

Status generic_sample_set(Reader& r, SampleSetParts& out) {
  // The sample set's fields, then the metadata the binding holds beside them.
  constexpr size_t kMetadata = kSampleSetFields.size();
  static constexpr auto kKeys = [] {
    std::array<const char*, kMetadata + 1> keys{};
    for (size_t i = 0; i < kMetadata; ++i) keys[i] = kSampleSetFields[i].name;
    keys[kMetadata] = "metadata";
    return keys;
  }();
  std::array<bool, kMetadata> seen{};
  KX_TRY(generic_dict(r, kKeys, [&](size_t i) -> Status {
    if (i == kMetadata) return generic_metadata(r, out);
    seen[i] = true;
    // The parts were just made and nothing else holds them: writable() changes them in place.
    return visit_field(
        kSampleSetFields[i], out.core,
        overloaded{[&](Shared<Record>& record) { return generic_record(r, writable(record)); },
                   [&](Shared<Evaluation>& evaluation) {
                     return generic_evaluation(r, writable(evaluation));
                   },
                   [&](MeasuringTime& time) { return generic_measuring_time(r, time); }});
  }));
  // A missing part is an error the generic route words.
  for (bool part : seen) {
    if (!part) return unsure(r);
  }
  return {};
}

template <class T>
Result<T> read_document(std::string_view text, Status (*read)(Reader&, T&)) {
  Reader reader(text);
  return reader.document<T>([&](T& value) { return read(reader, value); });
}

}  // namespace

Result<Record> record_from_json(std::string_view text) {
  return read_document<Record>(text, read_record);
}
Result<Evaluation> evaluation_from_json(std::string_view text) {
  return read_document<Evaluation>(text, read_evaluation);
}
Result<SolvingTime> solving_time_from_json(std::string_view text) {
  return read_document<SolvingTime>(text, read_solving_time);
}
Result<SystemTime> system_time_from_json(std::string_view text) {
  return read_document<SystemTime>(text, read_system_time);
}
Result<MeasuringTime> measuring_time_from_json(std::string_view text) {
  return read_document<MeasuringTime>(text, read_measuring_time);
}

std::optional<SampleSetParts> sample_set_parts_from_json(std::string_view text) {
  Reader reader(text);
  auto parts = reader.document<SampleSetParts>(
      [&](SampleSetParts& value) { return generic_sample_set(reader, value); });
  if (!parts) return std::nullopt;
  return std::move(*parts);
}

}  // namespace korvex::sample_set
