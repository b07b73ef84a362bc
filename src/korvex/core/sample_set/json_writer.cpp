/*
 * Writes records, evaluations, timing records and whole sample sets as JSON text into a
 * caller-supplied JsonOutput. A Writer keeps begin, cursor and end pointers into the output's
 * buffer. Every write first calls room(), which asks the output to resize, passing the bytes
 * already in use, whenever the request does not fit. Capacity estimates size the buffer up front,
 * so growing is rare. Record and evaluation JSON use the own form: a Sparse or Dense wrapper, with
 * dense samples as versioned array objects. write_sample_set_json uses the dict form instead:
 * nested lists, sparse samples as triples, and metadata copied in. Each entry point returns the
 * bytes written, and callers trim the text to that size.
 */
#include <algorithm>
#include <charconv>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>

#include "korvex/core/expression/overloaded.hpp"
#include "korvex/core/number/float_text.hpp"
#include "korvex/core/sample_set/fields.hpp"
#include "korvex/core/sample_set/json.hpp"

namespace korvex::sample_set {
namespace {

using number::kMaxJsonNumber;
using number::write_json_number;

class Writer {
 public:
  // The initial capacity is requested at once; exponent_plus_ is handed to every number this
  // writer formats.
  Writer(JsonOutput& output, size_t capacity, bool exponent_plus = false)
      : output_(output), exponent_plus_(exponent_plus) {
    grow(0, capacity);
  }

  size_t size() const { return static_cast<size_t>(cur_ - begin_); }

  // The write position with room for `n` more bytes.
  char* room(size_t n) {
    // Growth at least doubles the capacity, so many small writes cost amortized constant time:
    // capacity 100, used 95 and n = 10 give max(105, 200) = 200.
    if (n > static_cast<size_t>(end_ - cur_)) {
      grow(size(), std::max(size() + n, 2 * capacity()));
    }
    return cur_;
  }

  void put(char c) {
    *room(1) = c;
    ++cur_;
  }
  void put(std::string_view text) {
    std::memcpy(room(text.size()), text.data(), text.size());
    cur_ += text.size();
  }

  void string(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    // At most six bytes per byte of text (\u00XX) and the two quotes.
    char* p = room(6 * text.size() + 2);
    *p++ = '"';
    for (char c : text) {
      auto byte = static_cast<unsigned char>(c);
      switch (c) {
        case '"':
          p = copy(p, "\\\"");
          break;
        case '\\':
          p = copy(p, "\\\\");
          break;
        case '\b':
          p = copy(p, "\\b");
          break;
        case '\f':
          p = copy(p, "\\f");
          break;
        case '\n':
          p = copy(p, "\\n");
          break;
        case '\r':
          p = copy(p, "\\r");
          break;
        case '\t':
          p = copy(p, "\\t");
          break;
        default:
          if (byte < 0x20) {
            p = copy(p, "\\u00");
            *p++ = kHex[byte >> 4];
            *p++ = kHex[byte & 0xf];
          } else {
            *p++ = c;
          }
      }
    }
    *p++ = '"';
    cur_ = p;
  }

  // Copies the name without escaping; it is used for field names and fixed keys, while map keys go
  // through string().
  void key(std::string_view name) {
    char* p = room(name.size() + 3);
    *p++ = '"';
    p = copy(p, name);
    *p++ = '"';
    *p++ = ':';
    cur_ = p;
  }

  // Twenty bytes hold the largest uint64_t, which has 20 decimal digits.
  void integer(uint64_t value) {
    char* p = room(20);
    cur_ = std::to_chars(p, p + 20, value).ptr;
  }

  void number(double value) {
    cur_ = write_json_number(room(kMaxJsonNumber), value, exponent_plus_);
  }

  // An empty Time is written as null, which generic_time reads back as an empty Time.
  void time(const Time& value) {
    if (value) {
      number(*value);
    } else {
      put("null");
    }
  }

  template <class T, class F>
  void array(const std::vector<T>& items, F&& item) {
    put('[');
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) put(',');
      item(items[i]);
    }
    put(']');
  }

  // Runs once per element of every dense array: one room check per number, digits written in
  // place.
  void numbers(std::span<const double> values) {
    put('[');
    for (size_t i = 0; i < values.size(); ++i) {
      // Reserves one number plus its leading comma, so the comma and the digits go straight into
      // the buffer without a second check.
      char* p = room(kMaxJsonNumber + 1);
      if (i > 0) *p++ = ',';
      cur_ = write_json_number(p, values[i], exponent_plus_);
    }
    put(']');
  }
  void integers(std::span<const uint64_t> values) {
    put('[');
    for (size_t i = 0; i < values.size(); ++i) {
      // 21 bytes is a 20-digit integer plus its comma.
      char* p = room(21);
      if (i > 0) *p++ = ',';
      cur_ = std::to_chars(p, p + 20, values[i]).ptr;
    }
    put(']');
  }

  // An array as nested lists (a 0-dimensional one as its number), row by row.
  void nested(ArrayView a) {
    // With no axes the array is one number; a sample with no data is written as 0.0.
    if (a.shape.empty()) {
      number(a.data.empty() ? 0.0 : a.data[0]);
      return;
    }
    size_t offset = 0;
    nested_axis(a, 0, offset);
  }

  // offset walks data in row-major order across the recursive calls. For shape [2,3], axis 0
  // writes [ and then two last-axis calls: numbers over subspan(0,3), then subspan(3,3), leaving
  // offset at 6.
  void nested_axis(ArrayView a, size_t axis, size_t& offset) {
    const uint64_t length = a.shape[axis];
    if (axis + 1 == a.shape.size()) {
      numbers(a.data.subspan(offset, length));
      offset += length;
      return;
    }
    put('[');
    for (uint64_t i = 0; i < length; ++i) {
      if (i > 0) put(',');
      nested_axis(a, axis + 1, offset);
    }
    put(']');
  }

  // Writes [[indices of each axis],values,shape]. This is the three-list form generic_coo reads,
  // and the own form's sparse samples use it too.
  void coo(const CooView& c) {
    put("[[");
    for (size_t a = 0; a < c.axes(); ++a) {
      if (a > 0) put(',');
      integers(c.indices(a));
    }
    put("],");
    numbers(c.values());
    put(',');
    integers(c.shape());
    put(']');
  }

  // `{"name":value,...}` over the fields of `value`, each value written by write(member).
  template <class T, class F>
  void fields(const T& value, F&& write) {
    // Fields come out in fields_of<T>() order, each under its name, with no whitespace.
    put('{');
    bool first = true;
    for (const auto& field : fields_of<T>()) {
      if (!first) put(',');
      first = false;
      key(field.name);
      visit_field(field, value, write);
    }
    put('}');
  }

  void evaluation(const Evaluation& e) {
    fields(e, overloaded{[&](const std::vector<double>& values) { numbers(values); },
                         [&](const FloatMap& map) { float_map(map); },
                         [&](const ForallMap& map) {
                           object(map, [&](const IndexTuples& tuples) {
                             array(tuples, [&](const std::vector<uint64_t>& t) { integers(t); });
                           });
                         },
                         [&](const std::vector<FloatMap>& maps) {
                           array(maps, [&](const FloatMap& m) { float_map(m); });
                         }});
  }

  void measuring(const MeasuringTime& t) {
    fields(t, overloaded{[&](const SolvingTime& solve) { times(solve); },
                         [&](const SystemTime& system) { times(system); },
                         [&](const Time& total) { time(total); }});
  }

  template <class T>
  void times(const T& t) {
    fields(t, [&](const Time& value) { time(value); });
  }

  template <class Map, class F>
  void object(const Map& map, F&& value) {
    // Entries follow the map's own iteration order, and names are escaped by string().
    put('{');
    bool first = true;
    for (const auto& [name, item] : map) {
      if (!first) put(',');
      first = false;
      string(name);
      put(':');
      value(item);
    }
    put('}');
  }

  void float_map(const FloatMap& map) {
    object(map, [&](const std::vector<double>& v) { numbers(v); });
  }

 private:
  size_t capacity() const { return static_cast<size_t>(end_ - begin_); }

  static char* copy(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
  }

  void grow(size_t used, size_t capacity) {
    begin_ = output_.resize(used, capacity);
    cur_ = begin_ + used;
    end_ = begin_ + capacity;
  }

  JsonOutput& output_;
  bool exponent_plus_;
  char* begin_ = nullptr;
  char* cur_ = nullptr;
  char* end_ = nullptr;
};

// Enough room for a record's text in all but unusual cases (a number takes at most 21 bytes with
// its comma unless it is long and negative or small; escaped names take more), so the output is
// usually sized once; growing it is the exception.
size_t record_capacity(const Record& record) {
  // Sizes assume 21 bytes per number or integer with its comma. Dense variables add 32 per sample
  // for the object's keys, plus 21 per axis length. For example, one dense variable "x" with 2
  // samples of 3 numbers each gives 9 + 64 + 126 + 42 bytes beyond the base and the counts.
  size_t bytes = 64 + 21 * record.num_occurrences.size();
  std::visit(
      [&](const auto& map) {
        for (const auto& [name, samples] : map) {
          bytes += name.size() + 8;
          if constexpr (std::is_same_v<std::decay_t<decltype(samples)>, DenseSamples>) {
            bytes += samples.size() * 32 + 21 * samples.data().size();
            for (size_t s = 0; s < samples.size(); ++s) bytes += 21 * samples[s].shape.size();
          } else {
            for (size_t s = 0; s < samples.size(); ++s) {
              CooView sample = samples[s];
              bytes += 16 + 21 * sample.shape().size() + 21 * sample.values().size();
              for (size_t a = 0; a < sample.axes(); ++a) {
                bytes += 2 + 21 * sample.indices(a).size();
              }
            }
          }
        }
      },
      record.solution);
  return bytes;
}

// The same for an evaluation.
size_t evaluation_capacity(const Evaluation& e) {
  // The 160-byte base covers the field names and brackets; maps add their names, quotes and colon,
  // and 21 per number.
  size_t bytes = 160 + 21 * (e.energy.size() + e.objective.size());
  auto add_map = [&](const FloatMap& map) {
    for (const auto& [name, values] : map) bytes += name.size() + 6 + 21 * values.size();
  };
  add_map(e.constraint_violations);
  add_map(e.penalty);
  for (const FloatMap& map : e.constraint_values) add_map(map);
  for (const auto& [name, tuples] : e.constraint_forall) {
    bytes += name.size() + 6;
    for (const auto& tuple : tuples) bytes += 2 + 21 * tuple.size();
  }
  return bytes;
}

template <class F>
std::string small_text(F&& write) {
  // Timing records are small, so 256 bytes nearly always suffice; the text is cut to the bytes
  // actually written.
  StringOutput output;
  Writer w(output, 256);
  write(w);
  output.text.resize(w.size());
  return std::move(output.text);
}

}  // namespace

size_t write_json(const Record& record, JsonOutput& output) {
  // This is the own form: the solution is wrapped in a one-key object, Dense or Sparse, which is
  // exactly what read_solution accepts.
  Writer w(output, record_capacity(record));
  w.fields(record, overloaded{[&](const Solution& solution) {
                                w.put('{');
                                if (const auto* dense = std::get_if<DenseMap>(&solution)) {
                                  w.key("Dense");
                                  w.object(*dense, [&](const DenseSamples& samples) {
                                    w.put('[');
                                    for (size_t s = 0; s < samples.size(); ++s) {
                                      ArrayView a = samples[s];
                                      // Each dense sample carries version 1, the only version
                                      // read_array_object accepts. The comma is folded into the
                                      // same literal for every sample after the first.
                                      w.put(s > 0 ? ",{\"v\":1,\"dim\":" : "{\"v\":1,\"dim\":");
                                      w.integers(a.shape);
                                      w.put(",\"data\":");
                                      w.numbers(a.data);
                                      w.put('}');
                                    }
                                    w.put(']');
                                  });
                                } else {
                                  w.key("Sparse");
                                  w.object(std::get<SparseMap>(solution),
                                           [&](const SparseSamples& samples) {
                                             w.put('[');
                                             for (size_t s = 0; s < samples.size(); ++s) {
                                               if (s > 0) w.put(',');
                                               w.coo(samples[s]);
                                             }
                                             w.put(']');
                                           });
                                }
                                w.put('}');
                              },
                              [&](const std::vector<uint64_t>& counts) { w.integers(counts); }});
  return w.size();
}

std::string to_json(const Record& record) {
  StringOutput output;
  // write_json may leave the buffer larger than the text; resizing to its return value drops the
  // unused tail.
  output.text.resize(write_json(record, output));
  return std::move(output.text);
}

size_t write_json(const Evaluation& e, JsonOutput& output) {
  Writer w(output, evaluation_capacity(e));
  w.evaluation(e);
  return w.size();
}

Result<size_t> write_sample_set_json(const Record& record, const Evaluation& evaluation,
                                     const MeasuringTime& time, std::string_view metadata,
                                     bool exponent_plus, JsonOutput& output) {
  // The dict form refuses forall lists whose tuples differ in length; so does its JSON.
  for (const auto& [name, tuples] : evaluation.constraint_forall) {
    // The check runs before the Writer is built, so a failure returns its error without the output
    // having been sized or written.
    KX_TRY(forall_matrix(tuples));
  }
  // The extra 512 bytes cover the four top-level keys, the measuring times and their punctuation.
  Writer w(output,
           record_capacity(record) + evaluation_capacity(evaluation) + metadata.size() + 512,
           exponent_plus);
  w.put('{');
  w.key("record");
  // The dict form's solution: dense samples as nested lists, sparse ones as arrays of three.
  w.fields(
      record,
      overloaded{
          [&](const Solution& solution) {
            // Both map kinds share one loop. The sample type picks the encoding at compile time:
            // nested lists for dense samples, triples for sparse ones.
            std::visit(
                [&](const auto& map) {
                  w.object(map, [&](const auto& samples) {
                    w.put('[');
                    for (size_t s = 0; s < samples.size(); ++s) {
                      if (s > 0) w.put(',');
                      if constexpr (std::is_same_v<std::decay_t<decltype(samples)>, DenseSamples>) {
                        w.nested(samples[s]);
                      } else {
                        w.coo(samples[s]);
                      }
                    }
                    w.put(']');
                  });
                },
                solution);
          },
          [&](const std::vector<uint64_t>& counts) { w.integers(counts); }});
  w.put(',');
  w.key("evaluation");
  w.evaluation(evaluation);
  w.put(',');
  w.key("measuring_time");
  w.measuring(time);
  w.put(',');
  w.key("metadata");
  // The metadata text is copied verbatim, so it must already be a complete JSON value; it closes
  // the object as its last field.
  w.put(metadata);
  w.put('}');
  return w.size();
}

std::string to_json(const Evaluation& evaluation) {
  StringOutput output;
  output.text.resize(write_json(evaluation, output));
  return std::move(output.text);
}

std::string to_json(const SolvingTime& time) {
  // Solving and system times share times(): each field is a number or null, in field order.
  return small_text([&](Writer& w) { w.times(time); });
}

std::string to_json(const SystemTime& time) {
  return small_text([&](Writer& w) { w.times(time); });
}

std::string to_json(const MeasuringTime& time) {
  return small_text([&](Writer& w) { w.measuring(time); });
}

}  // namespace korvex::sample_set
