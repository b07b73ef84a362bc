// Encoding of the interchange messages: one writer per message, fields written last to first
// (see ReverseWriter).
#include "korvex/core/protobuf/messages.hpp"
#include "korvex/core/protobuf/wire.hpp"

namespace korvex::pb {
namespace {

// ---- writing ------------------------------------------------------------------------------------

void write(ReverseWriter& w, const Index& m) {
  if (m.condition_id) w.present_uint64_field(2, *m.condition_id);
  w.uint64_field(1, m.element_id);
}

void write(ReverseWriter& w, const Bound& m) {
  w.uint64_field(2, m.bound_id);
  w.int32_field(1, m.type);
}

void write(ReverseWriter& w, const ExprNode& node) {
  // Written first, so they come last: fields in number order.
  if (node.description) w.string_field(kDescriptionField, *node.description, true);
  if (node.latex) w.string_field(kLatexField, *node.latex, true);
  switch (node.kind.index()) {
    case kNoMember:
      return;
    case kNumberLit:
      w.message_field(kNumberLit, [&] {
        const auto& m = std::get<kNumberLit>(node.kind);
        w.uint64_field(2, m.value);
        w.int32_field(1, m.type);
      });
      return;
    case kPlaceholder:
      w.message_field(kPlaceholder, [&] {
        const auto& m = std::get<kPlaceholder>(node.kind);
        w.uint64_field(2, m.ndim);
        w.string_field(1, m.name);
      });
      return;
    case kDecisionVar:
      w.message_field(kDecisionVar, [&] {
        const auto& m = std::get<kDecisionVar>(node.kind);
        if (m.upper_bound) w.message_field(5, [&] { write(w, *m.upper_bound); });
        if (m.lower_bound) w.message_field(4, [&] { write(w, *m.lower_bound); });
        w.packed_field(3, m.shape_ids);
        w.string_field(2, m.name);
        w.int32_field(1, m.type);
      });
      return;
    case kArrayLength:
      w.message_field(kArrayLength, [&] {
        const auto& m = std::get<kArrayLength>(node.kind);
        w.uint64_field(3, m.axis);
        w.uint64_field(2, m.array_id);
        w.int32_field(1, m.type);
      });
      return;
    case kUnaryOp:
      w.message_field(kUnaryOp, [&] {
        const auto& m = std::get<kUnaryOp>(node.kind);
        w.uint64_field(2, m.operand_id);
        w.int32_field(1, m.kind);
      });
      return;
    case kBinaryOp:
      w.message_field(kBinaryOp, [&] {
        const auto& m = std::get<kBinaryOp>(node.kind);
        w.uint64_field(3, m.right_id);
        w.uint64_field(2, m.left_id);
        w.int32_field(1, m.kind);
      });
      return;
    case kCommutativeOp:
      w.message_field(kCommutativeOp, [&] {
        const auto& m = std::get<kCommutativeOp>(node.kind);
        w.packed_field(2, m.term_ids);
        w.int32_field(1, m.kind);
      });
      return;
    case kElement:
      w.message_field(kElement, [&] {
        const auto& m = std::get<kElement>(node.kind);
        if (m.belong_to.index() == 4) {
          w.message_field(4, [&] {
            const Range& r = std::get<4>(m.belong_to);
            w.uint64_field(2, r.end_id);
            w.uint64_field(1, r.start_id);
          });
        } else if (m.belong_to.index() == 3) {
          w.message_field(3, [&] { write(w, std::get<3>(m.belong_to)); });
        }
        w.uint64_field(2, m.ndim);
        w.string_field(1, m.name);
      });
      return;
    case kSubscript:
      w.message_field(kSubscript, [&] {
        const auto& m = std::get<kSubscript>(node.kind);
        w.packed_field(4, m.subscript_ids);
        w.uint64_field(3, m.variable_id);
        w.int32_field(2, m.type);
        w.uint64_field(1, m.ndim);
      });
      return;
    case kReductionOp:
      w.message_field(kReductionOp, [&] {
        const auto& m = std::get<kReductionOp>(node.kind);
        w.uint64_field(3, m.operand_id);
        if (m.index) w.message_field(2, [&] { write(w, *m.index); });
        w.int32_field(1, m.kind);
      });
      return;
  }
}

void write_nodes(ReverseWriter& w, uint32_t field, const std::vector<ExprNode>& nodes) {
  for (size_t k = nodes.size(); k-- > 0;) w.message_field(field, [&] { write(w, nodes[k]); });
}

void write(ReverseWriter& w, const Expr& m) {
  write_nodes(w, 3, m.expr_nodes);
  w.uint64_field(2, m.root_id);
  w.string_field(1, m.id);
}

void write(ReverseWriter& w, const ForallList& m) {
  write_nodes(w, 2, m.expr_nodes);
  for (size_t k = m.indices.size(); k-- > 0;) w.message_field(1, [&] { write(w, m.indices[k]); });
}

void write(ReverseWriter& w, const Constraint& m) {
  if (m.forall_list) w.message_field(6, [&] { write(w, *m.forall_list); });
  if (m.right) w.message_field(5, [&] { write(w, *m.right); });
  if (m.left) w.message_field(4, [&] { write(w, *m.left); });
  w.int32_field(3, m.sense);
  w.string_field(2, m.name);
  w.string_field(1, m.id);
}

void write(ReverseWriter& w, const CustomPenaltyTerm& m) {
  if (m.forall_list) w.message_field(4, [&] { write(w, *m.forall_list); });
  if (m.term) w.message_field(3, [&] { write(w, *m.term); });
  w.string_field(2, m.name);
  w.string_field(1, m.id);
}

template <class Map>
void write_map(ReverseWriter& w, uint32_t field, const Map& map) {
  for (auto it = map.rbegin(); it != map.rend(); ++it) {
    w.message_field(field, [&] {
      w.message_field(2, [&] { write(w, it->second); });
      w.string_field(1, it->first);
    });
  }
}

void write(ReverseWriter& w, const Problem& m) {
  write_map(w, 6, m.custom_penalty_terms);
  write_map(w, 5, m.constraints);
  if (m.objective_function) w.message_field(4, [&] { write(w, *m.objective_function); });
  w.int32_field(3, m.sense);
  w.string_field(2, m.name);
  w.string_field(1, m.id);
}

}  // namespace

std::string encode(const Header& header) {
  ReverseWriter w;
  switch (header.body.index()) {
    case kProblemBody:
      w.message_field(kProblemBody, [&] { write(w, std::get<kProblemBody>(header.body)); });
      break;
    case kConstraintBody:
      w.message_field(kConstraintBody, [&] { write(w, std::get<kConstraintBody>(header.body)); });
      break;
    case kPenaltyBody:
      w.message_field(kPenaltyBody, [&] { write(w, std::get<kPenaltyBody>(header.body)); });
      break;
    case kExprBody:
      w.message_field(kExprBody, [&] { write(w, std::get<kExprBody>(header.body)); });
      break;
    default:
      break;
  }
  w.uint64_field(2, header.version);
  w.string_field(1, header.id);
  return w.take();
}

}  // namespace korvex::pb
