// Models to the bytes of one Header message: expression trees flattened into node tables.
#pragma once

#include <string>

#include "korvex/core/model/model.hpp"
#include "korvex/core/protobuf/messages.hpp"

namespace korvex {

// The Header messages (a fresh UUID, version 1, the body); failures are
// ProtobufSerializationError.
Result<pb::Header> problem_message(const Problem& problem);
Result<pb::Header> constraint_message(const Constraint& constraint);
Result<pb::Header> penalty_message(const CustomPenaltyTerm& term);
Result<pb::Header> expression_message(const Expr& expr);
Result<pb::Header> condition_message(const Cond& cond);

// A version-4 UUID in lower-case hyphenated form, from a per-thread random source.
std::string new_uuid();

}  // namespace korvex
