// The interchange messages as plain records, one per message of korvex.proto, with the wire
// encoding and decoding of a whole Header. Field names follow the schema; a oneof is a variant
// whose alternative index is the member's field number (monostate: nothing set).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvex::pb {

struct Index {
  uint64_t element_id = 0;
  std::optional<uint64_t> condition_id;
  bool operator==(const Index&) const = default;
};

struct NumberLit {
  int32_t type = 0;
  uint64_t value = 0;
  bool operator==(const NumberLit&) const = default;
};

struct Placeholder {
  std::string name;
  uint64_t ndim = 0;
  bool operator==(const Placeholder&) const = default;
};

struct Range {
  uint64_t start_id = 0;
  uint64_t end_id = 0;
  bool operator==(const Range&) const = default;
};

struct Bound {
  int32_t type = 0;
  uint64_t bound_id = 0;
  bool operator==(const Bound&) const = default;
};

struct Element {
  std::string name;
  uint64_t ndim = 0;
  // Field 3 bound, field 4 range.
  std::variant<std::monostate, std::monostate, std::monostate, Bound, Range> belong_to;
  bool operator==(const Element&) const = default;
};

struct DecisionVar {
  int32_t type = 0;
  std::string name;
  std::vector<uint64_t> shape_ids;
  std::optional<Bound> lower_bound;
  std::optional<Bound> upper_bound;
  bool operator==(const DecisionVar&) const = default;
};

struct Subscript {
  uint64_t ndim = 0;
  int32_t type = 0;
  uint64_t variable_id = 0;
  std::vector<uint64_t> subscript_ids;
  bool operator==(const Subscript&) const = default;
};

struct ArrayLength {
  int32_t type = 0;
  uint64_t array_id = 0;
  uint64_t axis = 0;
  bool operator==(const ArrayLength&) const = default;
};

struct UnaryOp {
  int32_t kind = 0;
  uint64_t operand_id = 0;
  bool operator==(const UnaryOp&) const = default;
};

struct BinaryOp {
  int32_t kind = 0;
  uint64_t left_id = 0;
  uint64_t right_id = 0;
  bool operator==(const BinaryOp&) const = default;
};

struct CommutativeOp {
  int32_t kind = 0;
  std::vector<uint64_t> term_ids;
  bool operator==(const CommutativeOp&) const = default;
};

struct ReductionOp {
  int32_t kind = 0;
  std::optional<Index> index;
  uint64_t operand_id = 0;
  bool operator==(const ReductionOp&) const = default;
};

// The members of ExprNode.kind; the alternative index is the field number.
enum NodeField : uint8_t {
  kNoMember = 0,
  kNumberLit = 1,
  kPlaceholder = 2,
  kDecisionVar = 3,
  kArrayLength = 4,
  kUnaryOp = 5,
  kBinaryOp = 6,
  kCommutativeOp = 7,
  kElement = 8,
  kSubscript = 9,
  kReductionOp = 10,
};

// Fields of ExprNode beyond the schema, written only in the private form that pickling uses
// (exact_form below): the node's LaTeX text and description. The public reader skips them as
// unknown fields.
constexpr uint32_t kLatexField = 1000;
constexpr uint32_t kDescriptionField = 1001;

// While an ExactForm lives on this thread, the serializer writes and the deserializer reads the
// private form: each node's texts in the two fields above, sums and products exactly as held
// (not normalised), and elements over any subscript, so that reading gives back a structurally
// identical value with its texts.
class ExactForm {
 public:
  ExactForm() : previous_(active_) { active_ = true; }
  ~ExactForm() { active_ = previous_; }
  ExactForm(const ExactForm&) = delete;
  ExactForm& operator=(const ExactForm&) = delete;
  static bool active() { return active_; }

 private:
  bool previous_;
  static inline thread_local bool active_ = false;
};

struct ExprNode {
  std::variant<std::monostate, NumberLit, Placeholder, DecisionVar, ArrayLength, UnaryOp, BinaryOp,
               CommutativeOp, Element, Subscript, ReductionOp>
      kind;
  std::optional<std::string> latex;
  std::optional<std::string> description;
  bool operator==(const ExprNode&) const = default;
};

struct Expr {
  std::string id;
  uint64_t root_id = 0;
  std::vector<ExprNode> expr_nodes;
  bool operator==(const Expr&) const = default;
};

struct ForallList {
  std::vector<Index> indices;
  std::vector<ExprNode> expr_nodes;
  bool operator==(const ForallList&) const = default;
};

struct Constraint {
  std::string id;
  std::string name;
  int32_t sense = 0;
  std::optional<Expr> left;
  std::optional<Expr> right;
  std::optional<ForallList> forall_list;
  bool operator==(const Constraint&) const = default;
};

struct CustomPenaltyTerm {
  std::string id;
  std::string name;
  std::optional<Expr> term;
  std::optional<ForallList> forall_list;
  bool operator==(const CustomPenaltyTerm&) const = default;
};

struct Problem {
  std::string id;
  std::string name;
  int32_t sense = 0;
  std::optional<Expr> objective_function;
  // Map fields: a key repeated on the wire keeps the entry read last; std::string orders by
  // unsigned bytes.
  std::map<std::string, Constraint> constraints;
  std::map<std::string, CustomPenaltyTerm> custom_penalty_terms;
  bool operator==(const Problem&) const = default;
};

enum BodyField : uint8_t {
  kNoBody = 0,
  kProblemBody = 3,
  kConstraintBody = 4,
  kPenaltyBody = 5,
  kExprBody = 6,
};

struct Header {
  std::string id;
  uint64_t version = 0;
  // Field 3 problem, 4 constraint, 5 custom penalty term, 6 expression.
  std::variant<std::monostate, std::monostate, std::monostate, Problem, Constraint,
               CustomPenaltyTerm, Expr>
      body;
  bool operator==(const Header&) const = default;
};

// Messages nested deeper than this (groups of unknown fields included) are refused.
constexpr int kMaxNesting = 100;

// The proto3 encoding of `header` (fields in number order, default scalars omitted, repeated
// integers packed).
std::string encode(const Header& header);

// Decodes a Header; false on any malformed input (truncation, a bad varint or wire type, a length
// past its message, a string that is not UTF-8, field number 0, nesting deeper than kMaxNesting).
// Unknown fields are skipped; a field of a known number with an unexpected wire type counts as
// unknown. A message field seen twice is merged, as the format defines.
bool decode(std::string_view bytes, Header& header);

}  // namespace korvex::pb
