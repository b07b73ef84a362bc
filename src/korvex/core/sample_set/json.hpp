// The own JSON forms of the records, evaluations and timing records: a compact writer and a
// reader that parses straight into the values (no document tree) and reports the first problem
// with its line and column.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "korvex/core/error.hpp"
#include "korvex/core/sample_set/evaluation.hpp"
#include "korvex/core/sample_set/record.hpp"
#include "korvex/core/sample_set/sample_set.hpp"
#include "korvex/core/sample_set/timing.hpp"

namespace korvex::sample_set {

// Values nested deeper than this are refused, so no input can exhaust the stack.
constexpr int kMaxJsonDepth = 128;

// Where the writer puts its text: one buffer it asks to grow. The binding backs one with a Python
// str so that a large record's JSON is written once, in place, with no copy afterwards.
class JsonOutput {
 public:
  virtual ~JsonOutput() = default;
  // Resizes the buffer to `capacity` bytes, keeping the first `used`, and returns its start;
  // throws std::bad_alloc when it cannot.
  virtual char* resize(size_t used, size_t capacity) = 0;
};

// A JsonOutput over a std::string.
class StringOutput final : public JsonOutput {
 public:
  std::string text;
  char* resize(size_t, size_t capacity) override {
    text.resize(capacity);
    return text.data();
  }
};

// Write the JSON of a record or an evaluation into `output` and return its length in bytes.
size_t write_json(const Record& record, JsonOutput& output);
size_t write_json(const Evaluation& evaluation, JsonOutput& output);

// The JSON of a sample set's dict form as a generic serialiser writes it (dense samples as nested
// lists, sparse ones as arrays of three, absent times null), with `metadata`, already JSON text,
// as the last member, and positive exponents with a plus sign when `exponent_plus` ("1e+16": the
// serialisers differ there between versions). Fails where the dict form does (forall tuples of
// differing lengths).
Result<size_t> write_sample_set_json(const Record& record, const Evaluation& evaluation,
                                     const MeasuringTime& time, std::string_view metadata,
                                     bool exponent_plus, JsonOutput& output);

std::string to_json(const Record& record);
std::string to_json(const Evaluation& evaluation);
std::string to_json(const SolvingTime& time);
std::string to_json(const SystemTime& time);
std::string to_json(const MeasuringTime& time);

// The parts of a sample set read from the JSON of its dict form, exactly as a generic JSON reader
// followed by the dict form's rules would read them, and where the metadata's value lies in the
// text (when it is present, an object). Nothing when the text holds anything this reader does not
// judge on its own (invalid JSON, a part that would fail, a duplicated key, a number a generic
// reader could read differently): the generic route then decides.
struct SampleSetParts {
  SampleSet core;
  bool has_metadata = false;
  size_t metadata_begin = 0;
  size_t metadata_end = 0;
};
std::optional<SampleSetParts> sample_set_parts_from_json(std::string_view text);

// Each fails with a ValueError: the reader's message and " at line {line} column {column}".
Result<Record> record_from_json(std::string_view text);
Result<Evaluation> evaluation_from_json(std::string_view text);
Result<SolvingTime> solving_time_from_json(std::string_view text);
Result<SystemTime> system_time_from_json(std::string_view text);
Result<MeasuringTime> measuring_time_from_json(std::string_view text);

}  // namespace korvex::sample_set
