// libFuzzer target for the interchange reader, built from the core alone (no interpreter).
//
// Any input must decode or be refused without a crash, a hang or a leak. Whatever decodes must
// encode to bytes that decode to an equal message, and the rebuild of the model from it must
// return a value or an error.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "korvex/core/protobuf/deserialize.hpp"
#include "korvex/core/protobuf/messages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  korvex::pb::Header first;
  if (!korvex::pb::decode(bytes, first)) return 0;
  std::string encoded = korvex::pb::encode(first);
  korvex::pb::Header second;
  if (!korvex::pb::decode(encoded, second) || !(first == second)) std::abort();
  if (korvex::pb::encode(second) != encoded) std::abort();
  (void)korvex::rebuild(first);
  return 0;
}
