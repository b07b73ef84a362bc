// The bytes of one Header message back to a model object, rebuilt through the same constructors
// that build it from Python.
#pragma once

#include <string_view>
#include <variant>

#include "korvex/core/model/model.hpp"
#include "korvex/core/protobuf/messages.hpp"

namespace korvex {

using Deserialized = std::variant<Problem, ConstraintPtr, PenaltyPtr, Expr, Cond>;

// Decodes and rebuilds; format failures are ProtobufDeserializationError, the constructors' own
// failures keep their kind.
Result<Deserialized> from_protobuf(std::string_view bytes);

// The rebuild of an already decoded header (the part after the wire decoding).
Result<Deserialized> rebuild(const pb::Header& header);

}  // namespace korvex
