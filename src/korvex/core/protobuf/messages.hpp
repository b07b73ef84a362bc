// The interchange messages as plain records, one per message of korvex.proto, and the wire
// encoding and decoding of a whole Header. Field names follow the schema; a oneof is a variant
// whose alternative index is the member's field number (monostate: nothing set).
//
// Each message is declared by one list of its fields, (number, type, member) in number order, that
// gives both the record's members and its field table (`M::Table`): the one place that says which
// number a member has on the wire. The member's type says how it is written; the codec
// (decode.cpp, encode.cpp) and the node hash (node_table.cpp) walk the table.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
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

// In a message's list, kOneof in place of a field number marks a oneof (no field has number 0).
constexpr uint32_t kOneof = 0;

template <uint32_t Number, auto Member>
using Entry = std::conditional_t<Number == kOneof, Oneof<Member>, Field<Number, Member>>;

// The field table of message M, in field number order.
template <class M, class... Entries>
struct FieldList {};

template <class M>
concept Message = requires { typename M::Table; };

// KX_PB_MESSAGE(Name, (number, type, member), ...) declares the record Name with those members
// (value-initialised, in list order, so aggregate initialisation follows the list), equality over
// all of them, and `Name::Table`. A type with a comma in it needs an alias.
#define KX_PB_MESSAGE(Name, ...)                                            \
  struct Name {                                                             \
    using Self = Name;                                                      \
    KX_PB_FOR_EACH(KX_PB_MEMBER, __VA_ARGS__)                               \
    bool operator==(const Name&) const = default;                           \
    using Table = FieldList<Name KX_PB_FOR_EACH(KX_PB_ENTRY, __VA_ARGS__)>; \
  }
#define KX_PB_MEMBER(number, type, member) type member{};
#define KX_PB_ENTRY(number, type, member) , Entry<number, &Self::member>

// `macro` applied to each parenthesised argument: each step leaves the next one's name unexpanded
// and the rescans of KX_PB_EXPAND take it on: enough for 22 fields (a longer list fails to
// compile).
#define KX_PB_FOR_EACH(macro, ...) __VA_OPT__(KX_PB_EXPAND(KX_PB_STEP(macro, __VA_ARGS__)))
#define KX_PB_STEP(macro, first, ...) \
  macro first __VA_OPT__(KX_PB_AGAIN KX_PB_PARENS(macro, __VA_ARGS__))
#define KX_PB_AGAIN() KX_PB_STEP
#define KX_PB_PARENS ()
#define KX_PB_EXPAND(...) KX_PB_EXPAND4(KX_PB_EXPAND4(KX_PB_EXPAND4(KX_PB_EXPAND4(__VA_ARGS__))))
#define KX_PB_EXPAND4(...) KX_PB_EXPAND1(KX_PB_EXPAND1(KX_PB_EXPAND1(KX_PB_EXPAND1(__VA_ARGS__))))
#define KX_PB_EXPAND1(...) __VA_ARGS__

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

KX_PB_MESSAGE(Index, (1, uint64_t, element_id), (2, std::optional<uint64_t>, condition_id));

// A number literal: its type (1 integer, 2 float) and the bits of its value.
KX_PB_MESSAGE(NumberLit, (1, int32_t, type), (2, uint64_t, value));

KX_PB_MESSAGE(Placeholder, (1, std::string, name), (2, uint64_t, ndim));

// The bounds of an element's range, as node ids.
KX_PB_MESSAGE(Range, (1, uint64_t, start_id), (2, uint64_t, end_id));

// A decision variable's bound or an element's set: its type and node id.
KX_PB_MESSAGE(Bound, (1, int32_t, type), (2, uint64_t, bound_id));

// Field 3 bound, field 4 range.
using ElementSet = std::variant<std::monostate, std::monostate, std::monostate, Bound, Range>;

KX_PB_MESSAGE(Element, (1, std::string, name), (2, uint64_t, ndim),
              (kOneof, ElementSet, belong_to));

KX_PB_MESSAGE(DecisionVar, (1, int32_t, type), (2, std::string, name),
              (3, std::vector<uint64_t>, shape_ids), (4, std::optional<Bound>, lower_bound),
              (5, std::optional<Bound>, upper_bound));

KX_PB_MESSAGE(Subscript, (1, uint64_t, ndim), (2, int32_t, type), (3, uint64_t, variable_id),
              (4, std::vector<uint64_t>, subscript_ids));

KX_PB_MESSAGE(ArrayLength, (1, int32_t, type), (2, uint64_t, array_id), (3, uint64_t, axis));

// Operators: their kind and their operands' node ids.
KX_PB_MESSAGE(UnaryOp, (1, int32_t, kind), (2, uint64_t, operand_id));
KX_PB_MESSAGE(BinaryOp, (1, int32_t, kind), (2, uint64_t, left_id), (3, uint64_t, right_id));
KX_PB_MESSAGE(CommutativeOp, (1, int32_t, kind), (2, std::vector<uint64_t>, term_ids));
KX_PB_MESSAGE(ReductionOp, (1, int32_t, kind), (2, std::optional<Index>, index),
              (3, uint64_t, operand_id));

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

KX_PB_MESSAGE(ExprNode, (kOneof, NodeKind, kind), (kLatexField, std::optional<std::string>, latex),
              (kDescriptionField, std::optional<std::string>, description));

KX_PB_MESSAGE(Expr, (1, std::string, id), (2, uint64_t, root_id),
              (3, std::vector<ExprNode>, expr_nodes));

KX_PB_MESSAGE(ForallList, (1, std::vector<Index>, indices), (2, std::vector<ExprNode>, expr_nodes));

KX_PB_MESSAGE(Constraint, (1, std::string, id), (2, std::string, name), (3, int32_t, sense),
              (4, std::optional<Expr>, left), (5, std::optional<Expr>, right),
              (6, std::optional<ForallList>, forall_list));

KX_PB_MESSAGE(CustomPenaltyTerm, (1, std::string, id), (2, std::string, name),
              (3, std::optional<Expr>, term), (4, std::optional<ForallList>, forall_list));

// A map field is a repeated entry message: the key is field 1, the value field 2; an absent part
// is its default, and the entry read last for a key wins. std::string orders keys by unsigned
// bytes.
constexpr uint32_t kEntryKey = 1;
constexpr uint32_t kEntryValue = 2;

template <class V>
struct MapEntry {
  std::string key;
  V value;
  using Table =
      FieldList<MapEntry, Field<kEntryKey, &MapEntry::key>, Field<kEntryValue, &MapEntry::value>>;
};

using ConstraintMap = std::map<std::string, Constraint>;
using PenaltyMap = std::map<std::string, CustomPenaltyTerm>;

KX_PB_MESSAGE(Problem, (1, std::string, id), (2, std::string, name), (3, int32_t, sense),
              (4, std::optional<Expr>, objective_function), (5, ConstraintMap, constraints),
              (6, PenaltyMap, custom_penalty_terms));

// Field 3 problem, 4 constraint, 5 custom penalty term, 6 expression.
using HeaderBody = std::variant<std::monostate, std::monostate, std::monostate, Problem, Constraint,
                                CustomPenaltyTerm, Expr>;

// The field number of each body (alternative 0: no body).
enum BodyField : uint8_t {
  kProblemBody = alternative<Problem, HeaderBody>(),
  kConstraintBody = alternative<Constraint, HeaderBody>(),
  kPenaltyBody = alternative<CustomPenaltyTerm, HeaderBody>(),
  kExprBody = alternative<Expr, HeaderBody>(),
};

KX_PB_MESSAGE(Header, (1, std::string, id), (2, uint64_t, version), (kOneof, HeaderBody, body));

// The list macros serve this header alone.
#undef KX_PB_MESSAGE
#undef KX_PB_MEMBER
#undef KX_PB_ENTRY
#undef KX_PB_FOR_EACH
#undef KX_PB_STEP
#undef KX_PB_AGAIN
#undef KX_PB_PARENS
#undef KX_PB_EXPAND
#undef KX_PB_EXPAND4
#undef KX_PB_EXPAND1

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
