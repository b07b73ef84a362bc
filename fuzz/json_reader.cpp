// Fuzz target for the JSON readers of records, evaluations and timing records. Any bytes must
// give a value or an error, never a crash, a sanitizer report or a hang; and whatever reads must
// write back a text that reads to an equal value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "korvex/core/sample_set/json.hpp"

namespace {

using namespace korvex::sample_set;

template <class T>
bool same(const T& a, const T& b) {
  // A NaN cannot come out of JSON text; defaulted == on doubles is exact otherwise.
  return a == b;
}

template <class T, class Read>
void round_trip(Read read, std::string_view text) {
  auto value = read(text);
  if (!value) return;
  std::string written = to_json(*value);
  auto again = read(written);
  if (!again || !same(*value, *again)) std::abort();
  // The text written is the canonical form: writing it again gives the same bytes.
  if (to_json(*again) != written) std::abort();
}

// The sample set's dict-form JSON, read where the text leaves no doubt: whatever reads must write
// (with the metadata it found) a text that reads again. The two need not be equal: the dict
// form cannot tell every dense sample from a sparse one, nor keep every empty shape.
void sample_set_parts(std::string_view text) {
  auto parts = sample_set_parts_from_json(text);
  if (!parts) return;
  std::string_view metadata = "{}";
  if (parts->has_metadata) {
    metadata = text.substr(parts->metadata_begin, parts->metadata_end - parts->metadata_begin);
  }
  StringOutput output;
  auto written = write_sample_set_json(*parts->core.record, *parts->core.evaluation,
                                       parts->core.measuring_time, metadata, false, output);
  if (!written) return;  // forall tuples of differing lengths fail as the dict form does
  output.text.resize(*written);
  if (!sample_set_parts_from_json(output.text)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<Record>(record_from_json, text);
  round_trip<Evaluation>(evaluation_from_json, text);
  round_trip<SolvingTime>(solving_time_from_json, text);
  round_trip<SystemTime>(system_time_from_json, text);
  round_trip<MeasuringTime>(measuring_time_from_json, text);
  sample_set_parts(text);
  return 0;
}
