// The interchange messages as plain records, one per message of korvex.proto, each with its field
// table, and the wire encoding and decoding of a whole Header. Field names follow the schema; a
// oneof is a variant whose alternative index is the member's field number (monostate: nothing
// set).
//
// A message's field table (`Fields<M>`) is the one place that says which number each member has on
// the wire; the member's type says how it is written (see the codec in decode.cpp and encode.cpp
// and the node hash in node_table.cpp, all walked off the same table).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvex::pb {

// ---- field tables -------------------------------------------------------------------------------

template <class P>
struct MemberOf;
template <class M, class T>
struct MemberOf<T M::*> {
  using type = T;
};

// Member `Member` is field `Number`.
template <uint32_t Number, auto Member>
struct Field {
  static constexpr uint32_t number = Number;
  static constexpr auto member = Member;
  using type = typename MemberOf<decltype(Member)>::type;
};

// The variant member `Member` is a oneof: its alternative I, unless a monostate, is field I.
template <auto Member>
struct Oneof {
  static constexpr auto member = Member;
  using type = typename MemberOf<decltype(Member)>::type;
};

template <class... Entries>
struct FieldList {};

// Specialised for every message, in field number order: `struct Fields<M> : FieldList<...> {}`.
template <class M>
struct Fields;

template <class M>
concept Message = requires { Fields<M>{}; };

// The index of the first alternative of `V` that is `T`.
template <class T, class V, size_t I = 0>
constexpr uint8_t alternative() {
  if constexpr (std::is_same_v<std::variant_alternative_t<I, V>, T>) {
    return I;
  } else {
    return alternative<T, V, I + 1>();
  }
}

// ---- the messages -------------------------------------------------------------------------------

struct Index {
  uint64_t element_id = 0;
  std::optional<uint64_t> condition_id;
  bool operator==(const Index&) const = default;
};
template <>
struct Fields<Index> : FieldList<Field<1, &Index::element_id>, Field<2, &Index::condition_id>> {};

// A number literal: its type (1 integer, 2 float) and the bits of its value.
struct NumberLit {
  int32_t type = 0;
  uint64_t value = 0;
  bool operator==(const NumberLit&) const = default;
};
template <>
struct Fields<NumberLit> : FieldList<Field<1, &NumberLit::type>, Field<2, &NumberLit::value>> {};

struct Placeholder {
  std::string name;
  uint64_t ndim = 0;
  bool operator==(const Placeholder&) const = default;
};
template <>
struct Fields<Placeholder> : FieldList<Field<1, &Placeholder::name>, Field<2, &Placeholder::ndim>> {
};

// The bounds of an element's range: node ids.
struct Range {
  uint64_t start_id = 0;
  uint64_t end_id = 0;
  bool operator==(const Range&) const = default;
};
template <>
struct Fields<Range> : FieldList<Field<1, &Range::start_id>, Field<2, &Range::end_id>> {};

// What a decision variable's bound or an element's set is: its type and node id.
struct Bound {
  int32_t type = 0;
  uint64_t bound_id = 0;
  bool operator==(const Bound&) const = default;
};
template <>
struct Fields<Bound> : FieldList<Field<1, &Bound::type>, Field<2, &Bound::bound_id>> {};

struct Element {
  std::string name;
  uint64_t ndim = 0;
  // Field 3 bound, field 4 range.
  std::variant<std::monostate, std::monostate, std::monostate, Bound, Range> belong_to;
  bool operator==(const Element&) const = default;
};
template <>
struct Fields<Element>
    : FieldList<Field<1, &Element::name>, Field<2, &Element::ndim>, Oneof<&Element::belong_to>> {};

struct DecisionVar {
  int32_t type = 0;
  std::string name;
  std::vector<uint64_t> shape_ids;
  std::optional<Bound> lower_bound;
  std::optional<Bound> upper_bound;
  bool operator==(const DecisionVar&) const = default;
};
template <>
struct Fields<DecisionVar>
    : FieldList<Field<1, &DecisionVar::type>, Field<2, &DecisionVar::name>,
                Field<3, &DecisionVar::shape_ids>, Field<4, &DecisionVar::lower_bound>,
                Field<5, &DecisionVar::upper_bound>> {};

struct Subscript {
  uint64_t ndim = 0;
  int32_t type = 0;
  uint64_t variable_id = 0;
  std::vector<uint64_t> subscript_ids;
  bool operator==(const Subscript&) const = default;
};
template <>
struct Fields<Subscript>
    : FieldList<Field<1, &Subscript::ndim>, Field<2, &Subscript::type>,
                Field<3, &Subscript::variable_id>, Field<4, &Subscript::subscript_ids>> {};

struct ArrayLength {
  int32_t type = 0;
  uint64_t array_id = 0;
  uint64_t axis = 0;
  bool operator==(const ArrayLength&) const = default;
};
template <>
struct Fields<ArrayLength>
    : FieldList<Field<1, &ArrayLength::type>, Field<2, &ArrayLength::array_id>,
                Field<3, &ArrayLength::axis>> {};

// Operators hold their kind and their operands' node ids.
struct UnaryOp {
  int32_t kind = 0;
  uint64_t operand_id = 0;
  bool operator==(const UnaryOp&) const = default;
};
template <>
struct Fields<UnaryOp> : FieldList<Field<1, &UnaryOp::kind>, Field<2, &UnaryOp::operand_id>> {};

struct BinaryOp {
  int32_t kind = 0;
  uint64_t left_id = 0;
  uint64_t right_id = 0;
  bool operator==(const BinaryOp&) const = default;
};
template <>
struct Fields<BinaryOp> : FieldList<Field<1, &BinaryOp::kind>, Field<2, &BinaryOp::left_id>,
                                    Field<3, &BinaryOp::right_id>> {};

struct CommutativeOp {
  int32_t kind = 0;
  std::vector<uint64_t> term_ids;
  bool operator==(const CommutativeOp&) const = default;
};
template <>
struct Fields<CommutativeOp>
    : FieldList<Field<1, &CommutativeOp::kind>, Field<2, &CommutativeOp::term_ids>> {};

struct ReductionOp {
  int32_t kind = 0;
  std::optional<Index> index;
  uint64_t operand_id = 0;
  bool operator==(const ReductionOp&) const = default;
};
template <>
struct Fields<ReductionOp> : FieldList<Field<1, &ReductionOp::kind>, Field<2, &ReductionOp::index>,
                                       Field<3, &ReductionOp::operand_id>> {};

// The members of ExprNode.kind, at their field numbers.
using NodeKind = std::variant<std::monostate, NumberLit, Placeholder, DecisionVar, ArrayLength,
                              UnaryOp, BinaryOp, CommutativeOp, Element, Subscript, ReductionOp>;

// The field number of each member, named for the code that switches over them.
enum NodeField : uint8_t {
  kNoMember = 0,
  kNumberLit = alternative<NumberLit, NodeKind>(),
  kPlaceholder = alternative<Placeholder, NodeKind>(),
  kDecisionVar = alternative<DecisionVar, NodeKind>(),
  kArrayLength = alternative<ArrayLength, NodeKind>(),
  kUnaryOp = alternative<UnaryOp, NodeKind>(),
  kBinaryOp = alternative<BinaryOp, NodeKind>(),
  kCommutativeOp = alternative<CommutativeOp, NodeKind>(),
  kElement = alternative<Element, NodeKind>(),
  kSubscript = alternative<Subscript, NodeKind>(),
  kReductionOp = alternative<ReductionOp, NodeKind>(),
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
  NodeKind kind;
  std::optional<std::string> latex;
  std::optional<std::string> description;
  bool operator==(const ExprNode&) const = default;
};
template <>
struct Fields<ExprNode> : FieldList<Oneof<&ExprNode::kind>, Field<kLatexField, &ExprNode::latex>,
                                    Field<kDescriptionField, &ExprNode::description>> {};

struct Expr {
  std::string id;
  uint64_t root_id = 0;
  std::vector<ExprNode> expr_nodes;
  bool operator==(const Expr&) const = default;
};
template <>
struct Fields<Expr>
    : FieldList<Field<1, &Expr::id>, Field<2, &Expr::root_id>, Field<3, &Expr::expr_nodes>> {};

struct ForallList {
  std::vector<Index> indices;
  std::vector<ExprNode> expr_nodes;
  bool operator==(const ForallList&) const = default;
};
template <>
struct Fields<ForallList>
    : FieldList<Field<1, &ForallList::indices>, Field<2, &ForallList::expr_nodes>> {};

struct Constraint {
  std::string id;
  std::string name;
  int32_t sense = 0;
  std::optional<Expr> left;
  std::optional<Expr> right;
  std::optional<ForallList> forall_list;
  bool operator==(const Constraint&) const = default;
};
template <>
struct Fields<Constraint>
    : FieldList<Field<1, &Constraint::id>, Field<2, &Constraint::name>,
                Field<3, &Constraint::sense>, Field<4, &Constraint::left>,
                Field<5, &Constraint::right>, Field<6, &Constraint::forall_list>> {};

struct CustomPenaltyTerm {
  std::string id;
  std::string name;
  std::optional<Expr> term;
  std::optional<ForallList> forall_list;
  bool operator==(const CustomPenaltyTerm&) const = default;
};
template <>
struct Fields<CustomPenaltyTerm>
    : FieldList<Field<1, &CustomPenaltyTerm::id>, Field<2, &CustomPenaltyTerm::name>,
                Field<3, &CustomPenaltyTerm::term>, Field<4, &CustomPenaltyTerm::forall_list>> {};

// A map field is a repeated entry message: the key is field 1, the value field 2; an absent part
// is its default, and the entry read last for a key wins.
constexpr uint32_t kEntryKey = 1;
constexpr uint32_t kEntryValue = 2;

template <class V>
struct MapEntry {
  std::string key;
  V value;
};
template <class V>
struct Fields<MapEntry<V>>
    : FieldList<Field<kEntryKey, &MapEntry<V>::key>, Field<kEntryValue, &MapEntry<V>::value>> {};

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
template <>
struct Fields<Problem>
    : FieldList<Field<1, &Problem::id>, Field<2, &Problem::name>, Field<3, &Problem::sense>,
                Field<4, &Problem::objective_function>, Field<5, &Problem::constraints>,
                Field<6, &Problem::custom_penalty_terms>> {};

// Field 3 problem, 4 constraint, 5 custom penalty term, 6 expression.
using HeaderBody = std::variant<std::monostate, std::monostate, std::monostate, Problem, Constraint,
                                CustomPenaltyTerm, Expr>;

enum BodyField : uint8_t {
  kNoBody = 0,
  kProblemBody = alternative<Problem, HeaderBody>(),
  kConstraintBody = alternative<Constraint, HeaderBody>(),
  kPenaltyBody = alternative<CustomPenaltyTerm, HeaderBody>(),
  kExprBody = alternative<Expr, HeaderBody>(),
};

struct Header {
  std::string id;
  uint64_t version = 0;
  HeaderBody body;
  bool operator==(const Header&) const = default;
};
template <>
struct Fields<Header>
    : FieldList<Field<1, &Header::id>, Field<2, &Header::version>, Oneof<&Header::body>> {};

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
