// Decoding of the interchange messages: one reader per message, a loop over its fields on the
// wire.
#include "korvex/core/protobuf/messages.hpp"
#include "korvex/core/protobuf/wire.hpp"

namespace korvex::pb {
namespace {

// ---- reading ------------------------------------------------------------------------------------

// What a field handler reports: the field was read, it is not ours (skip it), or the input is
// malformed.
enum Step { kRead, kUnknown, kBad };

template <class F>
bool read_fields(Reader r, int depth, F&& on_field) {
  if (depth > kMaxNesting) return false;
  while (!r.at_end()) {
    uint32_t field;
    WireType type;
    if (!r.tag(field, type)) return false;
    Step step = on_field(r, field, type);
    if (step == kBad) return false;
    if (step == kUnknown && !r.skip(field, type, depth, kMaxNesting)) return false;
  }
  return true;
}

Step read_u64(Reader& r, WireType type, uint64_t& out) {
  if (type != kVarint) return kUnknown;
  return r.varint(out) ? kRead : kBad;
}

Step read_i32(Reader& r, WireType type, int32_t& out) {
  uint64_t v;
  Step s = read_u64(r, type, v);
  if (s == kRead) out = static_cast<int32_t>(static_cast<uint32_t>(v));
  return s;
}

Step read_string(Reader& r, WireType type, std::string& out) {
  if (type != kLengthDelimited) return kUnknown;
  std::string_view b;
  if (!r.bytes(b) || !valid_utf8(b)) return kBad;
  out.assign(b);
  return kRead;
}

// Repeated uint64: packed or one value per field, both accepted.
Step read_ids(Reader& r, WireType type, std::vector<uint64_t>& out) {
  if (type == kVarint) {
    uint64_t v;
    if (!r.varint(v)) return kBad;
    out.push_back(v);
    return kRead;
  }
  if (type != kLengthDelimited) return kUnknown;
  Reader packed(nullptr, nullptr);
  if (!r.sub_reader(packed)) return kBad;
  while (!packed.at_end()) {
    uint64_t v;
    if (!packed.varint(v)) return kBad;
    out.push_back(v);
  }
  return kRead;
}

bool read(Reader r, int depth, Index& m);
bool read(Reader r, int depth, Bound& m);
bool read(Reader r, int depth, NumberLit& m);
bool read(Reader r, int depth, Placeholder& m);
bool read(Reader r, int depth, Range& m);
bool read(Reader r, int depth, Element& m);
bool read(Reader r, int depth, DecisionVar& m);
bool read(Reader r, int depth, Subscript& m);
bool read(Reader r, int depth, ArrayLength& m);
bool read(Reader r, int depth, UnaryOp& m);
bool read(Reader r, int depth, BinaryOp& m);
bool read(Reader r, int depth, CommutativeOp& m);
bool read(Reader r, int depth, ReductionOp& m);
bool read(Reader r, int depth, ExprNode& m);
bool read(Reader r, int depth, Expr& m);
bool read(Reader r, int depth, ForallList& m);
bool read(Reader r, int depth, Constraint& m);
bool read(Reader r, int depth, CustomPenaltyTerm& m);
bool read(Reader r, int depth, Problem& m);

// A nested message read into `out`, merging with what `out` already holds.
template <class T>
Step read_message(Reader& r, WireType type, int depth, T& out) {
  if (type != kLengthDelimited) return kUnknown;
  Reader sub(nullptr, nullptr);
  if (!r.sub_reader(sub)) return kBad;
  return read(sub, depth + 1, out) ? kRead : kBad;
}

template <class T>
Step read_optional(Reader& r, WireType type, int depth, std::optional<T>& out) {
  if (type != kLengthDelimited) return kUnknown;
  if (!out) out.emplace();
  return read_message(r, type, depth, *out);
}

template <class T>
Step read_repeated(Reader& r, WireType type, int depth, std::vector<T>& out) {
  if (type != kLengthDelimited) return kUnknown;
  out.emplace_back();
  return read_message(r, type, depth, out.back());
}

// A oneof member: a member other than the one set replaces it; the same member merges.
template <size_t I, class V>
Step read_member(Reader& r, WireType type, int depth, V& variant) {
  if (type != kLengthDelimited) return kUnknown;
  if (variant.index() != I) variant.template emplace<I>();
  return read_message(r, type, depth, std::get<I>(variant));
}

bool read(Reader r, int depth, Index& m) {
  return read_fields(r, depth, [&](Reader& r, uint32_t field, WireType type) {
    switch (field) {
      case 1:
        return read_u64(r, type, m.element_id);
      case 2: {
        uint64_t v;
        Step s = read_u64(r, type, v);
        if (s == kRead) m.condition_id = v;
        return s;
      }
      default:
        return kUnknown;
    }
  });
}

bool read(Reader r, int depth, Bound& m) {
  return read_fields(r, depth, [&](Reader& r, uint32_t field, WireType type) {
    switch (field) {
      case 1:
        return read_i32(r, type, m.type);
      case 2:
        return read_u64(r, type, m.bound_id);
      default:
        return kUnknown;
    }
  });
}

bool read(Reader r, int depth, NumberLit& m) {
  return read_fields(r, depth, [&](Reader& r, uint32_t field, WireType type) {
    switch (field) {
      case 1:
        return read_i32(r, type, m.type);
      case 2:
        return read_u64(r, type, m.value);
      default:
        return kUnknown;
    }
  });
}

bool read(Reader r, int depth, Placeholder& m) {
  return read_fields(r, depth, [&](Reader& r, uint32_t field, WireType type) {
    switch (field) {
      case 1:
        return read_string(r, type, m.name);
      case 2:
        return read_u64(r, type, m.ndim);
      default:
        return kUnknown;
    }
  });
}

bool read(Reader r, int depth, Range& m) {
  return read_fields(r, depth, [&](Reader& r, uint32_t field, WireType type) {
    switch (field) {
      case 1:
        return read_u64(r, type, m.start_id);
      case 2:
        return read_u64(r, type, m.end_id);
      default:
        return kUnknown;
    }
  });
}

bool read(Reader r, int depth, Element& m) {
  return read_fields(r, depth, [&](Reader& r, uint32_t field, WireType type) {
    switch (field) {
      case 1:
        return read_string(r, type, m.name);
      case 2:
        return read_u64(r, type, m.ndim);
      case 3:
        return read_member<3>(r, type, depth, m.belong_to);
      case 4:
        return read_member<4>(r, type, depth, m.belong_to);
      default:
        return kUnknown;
    }
  });
}

bool read(Reader r, int depth, DecisionVar& m) {
  return read_fields(r, depth, [&](Reader& r, uint32_t field, WireType type) {
    switch (field) {
      case 1:
        return read_i32(r, type, m.type);
      case 2:
        return read_string(r, type, m.name);
      case 3:
        return read_ids(r, type, m.shape_ids);
      case 4:
        return read_optional(r, type, depth, m.lower_bound);
      case 5:
        return read_optional(r, type, depth, m.upper_bound);
      default:
        return kUnknown;
    }
  });
}

bool read(Reader r, int depth, Subscript& m) {
  return read_fields(r, depth, [&](Reader& r, uint32_t field, WireType type) {
    switch (field) {
      case 1:
        return read_u64(r, type, m.ndim);
      case 2:
        return read_i32(r, type, m.type);
      case 3:
        return read_u64(r, type, m.variable_id);
      case 4:
        return read_ids(r, type, m.subscript_ids);
      default:
        return kUnknown;
    }
  });
}

bool read(Reader r, int depth, ArrayLength& m) {
  return read_fields(r, depth, [&](Reader& r, uint32_t field, WireType type) {
    switch (field) {
      case 1:
        return read_i32(r, type, m.type);
      case 2:
        return read_u64(r, type, m.array_id);
      case 3:
        return read_u64(r, type, m.axis);
      default:
        return kUnknown;
    }
  });
}

bool read(Reader r, int depth, UnaryOp& m) {
  return read_fields(r, depth, [&](Reader& r, uint32_t field, WireType type) {
    switch (field) {
      case 1:
        return read_i32(r, type, m.kind);
      case 2:
        return read_u64(r, type, m.operand_id);
      default:
        return kUnknown;
    }
  });
}

bool read(Reader r, int depth, BinaryOp& m) {
  return read_fields(r, depth, [&](Reader& r, uint32_t field, WireType type) {
    switch (field) {
      case 1:
        return read_i32(r, type, m.kind);
      case 2:
        return read_u64(r, type, m.left_id);
      case 3:
        return read_u64(r, type, m.right_id);
      default:
        return kUnknown;
    }
  });
}

bool read(Reader r, int depth, CommutativeOp& m) {
  return read_fields(r, depth, [&](Reader& r, uint32_t field, WireType type) {
    switch (field) {
      case 1:
        return read_i32(r, type, m.kind);
      case 2:
        return read_ids(r, type, m.term_ids);
      default:
        return kUnknown;
    }
  });
}

bool read(Reader r, int depth, ReductionOp& m) {
  return read_fields(r, depth, [&](Reader& r, uint32_t field, WireType type) {
    switch (field) {
      case 1:
        return read_i32(r, type, m.kind);
      case 2:
        return read_optional(r, type, depth, m.index);
      case 3:
        return read_u64(r, type, m.operand_id);
      default:
        return kUnknown;
    }
  });
}

bool read(Reader r, int depth, ExprNode& m) {
  return read_fields(r, depth, [&](Reader& r, uint32_t field, WireType type) {
    switch (field) {
      case kNumberLit:
        return read_member<kNumberLit>(r, type, depth, m.kind);
      case kPlaceholder:
        return read_member<kPlaceholder>(r, type, depth, m.kind);
      case kDecisionVar:
        return read_member<kDecisionVar>(r, type, depth, m.kind);
      case kArrayLength:
        return read_member<kArrayLength>(r, type, depth, m.kind);
      case kUnaryOp:
        return read_member<kUnaryOp>(r, type, depth, m.kind);
      case kBinaryOp:
        return read_member<kBinaryOp>(r, type, depth, m.kind);
      case kCommutativeOp:
        return read_member<kCommutativeOp>(r, type, depth, m.kind);
      case kElement:
        return read_member<kElement>(r, type, depth, m.kind);
      case kSubscript:
        return read_member<kSubscript>(r, type, depth, m.kind);
      case kReductionOp:
        return read_member<kReductionOp>(r, type, depth, m.kind);
      case kLatexField:
        return read_string(r, type, m.latex.emplace());
      case kDescriptionField:
        return read_string(r, type, m.description.emplace());
      default:
        return kUnknown;
    }
  });
}

// The number of fields `field` of wire type length-delimited at the top level of a message, counted
// by a pass over the tags alone (nested bytes are skipped by their length), so a node table is
// allocated once rather than grown and moved. Malformed bytes stop the count; the reading proper
// reports them.
size_t count_messages(Reader r, uint32_t field) {
  size_t count = 0;
  while (!r.at_end()) {
    uint32_t f;
    WireType type;
    if (!r.tag(f, type)) break;
    if (type == kLengthDelimited) {
      std::string_view ignored;
      if (!r.bytes(ignored)) break;
      count += f == field;
    } else if (type == kStartGroup || !r.skip(f, type, 0, kMaxNesting)) {
      break;
    }
  }
  return count;
}

bool read(Reader r, int depth, Expr& m) {
  m.expr_nodes.reserve(m.expr_nodes.size() + count_messages(r, 3));
  return read_fields(r, depth, [&](Reader& r, uint32_t field, WireType type) {
    switch (field) {
      case 1:
        return read_string(r, type, m.id);
      case 2:
        return read_u64(r, type, m.root_id);
      case 3:
        return read_repeated(r, type, depth, m.expr_nodes);
      default:
        return kUnknown;
    }
  });
}

bool read(Reader r, int depth, ForallList& m) {
  m.expr_nodes.reserve(m.expr_nodes.size() + count_messages(r, 2));
  return read_fields(r, depth, [&](Reader& r, uint32_t field, WireType type) {
    switch (field) {
      case 1:
        return read_repeated(r, type, depth, m.indices);
      case 2:
        return read_repeated(r, type, depth, m.expr_nodes);
      default:
        return kUnknown;
    }
  });
}

bool read(Reader r, int depth, Constraint& m) {
  return read_fields(r, depth, [&](Reader& r, uint32_t field, WireType type) {
    switch (field) {
      case 1:
        return read_string(r, type, m.id);
      case 2:
        return read_string(r, type, m.name);
      case 3:
        return read_i32(r, type, m.sense);
      case 4:
        return read_optional(r, type, depth, m.left);
      case 5:
        return read_optional(r, type, depth, m.right);
      case 6:
        return read_optional(r, type, depth, m.forall_list);
      default:
        return kUnknown;
    }
  });
}

bool read(Reader r, int depth, CustomPenaltyTerm& m) {
  return read_fields(r, depth, [&](Reader& r, uint32_t field, WireType type) {
    switch (field) {
      case 1:
        return read_string(r, type, m.id);
      case 2:
        return read_string(r, type, m.name);
      case 3:
        return read_optional(r, type, depth, m.term);
      case 4:
        return read_optional(r, type, depth, m.forall_list);
      default:
        return kUnknown;
    }
  });
}

// One map entry: key field 1, value field 2; an absent part is its default. The entry read last
// for a key wins.
template <class V>
Step read_entry(Reader& r, WireType type, int depth, std::map<std::string, V>& map) {
  if (type != kLengthDelimited) return kUnknown;
  Reader sub(nullptr, nullptr);
  if (!r.sub_reader(sub)) return kBad;
  std::string key;
  V value;
  bool ok = read_fields(sub, depth + 1, [&](Reader& r, uint32_t field, WireType type) {
    switch (field) {
      case 1:
        return read_string(r, type, key);
      case 2:
        if (type != kLengthDelimited) return kUnknown;
        return read_message(r, type, depth + 1, value);
      default:
        return kUnknown;
    }
  });
  if (!ok) return kBad;
  map.insert_or_assign(std::move(key), std::move(value));
  return kRead;
}

bool read(Reader r, int depth, Problem& m) {
  return read_fields(r, depth, [&](Reader& r, uint32_t field, WireType type) {
    switch (field) {
      case 1:
        return read_string(r, type, m.id);
      case 2:
        return read_string(r, type, m.name);
      case 3:
        return read_i32(r, type, m.sense);
      case 4:
        return read_optional(r, type, depth, m.objective_function);
      case 5:
        return read_entry(r, type, depth, m.constraints);
      case 6:
        return read_entry(r, type, depth, m.custom_penalty_terms);
      default:
        return kUnknown;
    }
  });
}

}  // namespace

bool decode(std::string_view bytes, Header& header) {
  const auto* begin = reinterpret_cast<const uint8_t*>(bytes.data());
  Reader r(begin, begin + bytes.size());
  return read_fields(r, 1, [&](Reader& r, uint32_t field, WireType type) {
    switch (field) {
      case 1:
        return read_string(r, type, header.id);
      case 2:
        return read_u64(r, type, header.version);
      case kProblemBody:
        return read_member<kProblemBody>(r, type, 1, header.body);
      case kConstraintBody:
        return read_member<kConstraintBody>(r, type, 1, header.body);
      case kPenaltyBody:
        return read_member<kPenaltyBody>(r, type, 1, header.body);
      case kExprBody:
        return read_member<kExprBody>(r, type, 1, header.body);
      default:
        return kUnknown;
    }
  });
}

}  // namespace korvex::pb
