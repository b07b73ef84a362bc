// The expression model: immutable nodes with shared children. A node never changes after its
// factory built it; copying an expression copies one pointer. Every concern (equality, hash,
// printing, serialisation) is one function that switches over the variant order fixed here.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "korvex/core/error.hpp"
#include "korvex/core/expression/kinds.hpp"
#include "korvex/core/expression/node_ptr.hpp"
#include "korvex/core/expression/term_buffer.hpp"
#include "korvex/core/expression/text.hpp"

namespace korvex {

struct Node;
struct CondNode;
// A shared, immutable expression node; never null where a record holds one.
using Expr = NodePtr<Node>;
// A shared, immutable condition node; a reduction's absent condition is a null Cond.
using Cond = NodePtr<CondNode>;
// Releases a node whose last owner let go (node.cpp).
void destroy(const Node* node) noexcept;
void destroy(const CondNode* node) noexcept;

// Trees deeper than this are refused with a RecursionError, so no recursive walk can overflow
// the C stack.
constexpr uint32_t kMaxDepth = 1000;

// The variant order of Expression, from the one list of kinds; every switch over expression
// kinds follows it.
enum class ExprKind : uint8_t {
#define KX_ENUMERATOR(T) T,
  KX_EXPR_KINDS(KX_ENUMERATOR)
};
enum class CondKind : uint8_t { KX_COND_KINDS(KX_ENUMERATOR) };
#undef KX_ENUMERATOR
#define KX_COUNT(T) +1
constexpr size_t kExprKindCount = 0 KX_EXPR_KINDS(KX_COUNT);
constexpr size_t kCondKindCount = 0 KX_COND_KINDS(KX_COUNT);
#undef KX_COUNT

#define KX_DECLARE(T) struct T;
KX_EXPR_KINDS(KX_DECLARE)
#undef KX_DECLARE
// The kind of each record, from the one list.
template <class T>
constexpr ExprKind kKindOf = ExprKind::NumberLit;
#define KX_KIND_OF(T) \
  template <>         \
  inline constexpr ExprKind kKindOf<T> = ExprKind::T;
KX_EXPR_KINDS(KX_KIND_OF)
#undef KX_KIND_OF

template <class T>
struct NodeOf;

[[noreturn]] void wrong_node_kind(ExprKind held, ExprKind asked);

// An expression node: what every kind shares (16 bytes), followed in the same allocation by the
// record of its kind (`NodeOf<T>`), so each node takes the size of its own kind. Built only by
// the factories below, which compute the hash, depth and flags once.
struct Node {
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  uint64_t hash = 0;
  mutable uint32_t refs = 0;  // the owners (NodePtr)
  uint16_t depth = 1;

 private:
  ExprKind kind_;

 public:
  // True when a NaN literal occurs anywhere below: such a node is not equal even to itself.
  bool has_nan : 1 = false;
  // The answer of contains_decision_variable, computed by the factory from the children's flags.
  bool has_decision_var : 1 = false;

  ExprKind kind() const { return kind_; }
  template <class T>
  const T& as() const {
    if (kind_ != kKindOf<T>) wrong_node_kind(kind_, kKindOf<T>);
    return static_cast<const NodeOf<T>*>(this)->record;
  }
  template <class T>
  const T* get_if() const {
    return kind_ == kKindOf<T> ? &static_cast<const NodeOf<T>*>(this)->record : nullptr;
  }

 protected:
  explicit Node(ExprKind kind) : kind_(kind) {}
  ~Node() = default;
};
static_assert(sizeof(Node) == 16);
static_assert(kMaxDepth < 65535, "a node's depth is held in 16 bits");

// An immutable list of expressions (a variable's shape, a subscript's indices): one pointer in
// the record, null when empty, the size and the items in one block. Reads as a span.
class ExprList {
 public:
  ExprList() noexcept = default;
  ExprList(std::span<const Expr> items) { assign(items); }  // NOLINT: implicit
  ExprList(const std::vector<Expr>& items) : ExprList(std::span<const Expr>(items)) {}  // NOLINT
  ExprList(std::initializer_list<Expr> items)
      : ExprList(std::span<const Expr>(items.begin(), items.size())) {}
  ExprList(const ExprList& other) { assign(other); }
  ExprList(ExprList&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  ExprList& operator=(ExprList other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~ExprList() { clear(); }

  size_t size() const noexcept { return block_ ? block_->size : 0; }
  bool empty() const noexcept { return block_ == nullptr; }
  const Expr* begin() const noexcept { return block_ ? items() : nullptr; }
  const Expr* end() const noexcept { return begin() + size(); }
  Expr* begin() noexcept { return block_ ? items() : nullptr; }
  Expr* end() noexcept { return begin() + size(); }
  const Expr& operator[](size_t i) const noexcept { return items()[i]; }
  operator std::span<const Expr>() const noexcept { return {begin(), size()}; }  // NOLINT
  operator std::vector<Expr>() const { return {begin(), end()}; }                // NOLINT

 private:
  struct Block {
    size_t size;
  };
  Expr* items() const noexcept { return reinterpret_cast<Expr*>(block_ + 1); }
  void assign(std::span<const Expr> from) {
    if (from.empty()) return;
    block_ = static_cast<Block*>(::operator new(sizeof(Block) + from.size() * sizeof(Expr)));
    block_->size = 0;
    for (const Expr& e : from) {
      new (items() + block_->size) Expr(e);
      ++block_->size;
    }
  }
  void clear() noexcept {
    if (!block_) return;
    for (size_t i = block_->size; i-- > 0;) items()[i].~Expr();
    ::operator delete(block_);
    block_ = nullptr;
  }
  Block* block_ = nullptr;
};
static_assert(alignof(Expr) <= sizeof(size_t));

struct Number {
  enum class Kind : uint8_t { Integer, Float };
  Kind kind = Kind::Integer;
  int64_t integer = 0;
  double real = 0.0;

  static Number of_int(int64_t v) { return Number{Kind::Integer, v, 0.0}; }
  static Number of_float(double v) { return Number{Kind::Float, 0, v}; }
  bool is_integer() const { return kind == Kind::Integer; }
  double as_double() const { return is_integer() ? static_cast<double>(integer) : real; }
};

struct NumberLit {
  Number value;
};

struct Placeholder {
  Name name;
  uint64_t ndim = 0;
  OptString latex;
  OptString description;
};

// A half-open range [start, end); not an expression of its own.
struct Range {
  Expr start;
  Expr end;
};

// The set an element runs over: a range, or an array node (Placeholder, Element or Subscript
// with ndim >= 1).
using BelongTo = std::variant<Range, Expr>;

struct Element {
  Name name;
  BelongTo belong_to;
  uint64_t ndim = 0;
  OptString latex;
  OptString description;
};

enum class VarKind : uint8_t { Binary, Integer, Continuous, SemiInteger, SemiContinuous };

// A decision variable's bound: a scalar expression, an array placeholder, or a subscript of one.
struct Bound {
  enum class Kind : uint8_t { Expression, Placeholder, Subscript };
  Kind kind = Kind::Expression;
  Expr value;
};

struct DecisionVar {
  VarKind kind = VarKind::Binary;
  Name name;
  ExprList shape;
  Bound lower;
  Bound upper;
  OptString latex;
  OptString description;
};

// `variable` is a Placeholder, Element or DecisionVar node (never a Subscript once built).
struct Subscript {
  Expr variable;
  ExprList subscripts;
  uint64_t ndim = 0;
  OptString latex;
};

// `array` is a Placeholder, Element or Subscript node with ndim >= 1.
struct ArrayLength {
  Expr array;
  uint64_t axis = 0;
  OptString latex;
  OptString description;
};

enum class UnaryKind : uint8_t { Abs, Ceil, Floor, Ln, Log10, Log2 };
struct UnaryOp {
  UnaryKind kind = UnaryKind::Abs;
  Expr operand;
  OptString latex;
};

enum class BinaryKind : uint8_t { Pow, Mod };
struct BinaryOp {
  BinaryKind kind = BinaryKind::Pow;
  Expr left;
  Expr right;
  OptString latex;
};

// The terms of a sum, product, min or max, as one logical list. Stored as a shared body with, held
// apart from it, a sum's constant (its last term) or a product's coefficient (its first term).
// A node built by appending terms to another shares the other's body buffer and sees more of it,
// while the other still sees only its own prefix; so a sum built term by term in a loop costs
// amortised O(1) a term rather than a copy of all terms, and so does a sum that ends in a constant
// (the new term goes into the body, before the constant) or a product whose coefficient changes.
// The buffer keeps references to earlier terms valid when a later node appends, and the iterator
// reads by index, so no reader is disturbed by an append. Appends happen under the interpreter
// lock only. The body's hash, depth and flags are kept beside it (node.cpp), so extending it
// updates them per appended term.
class Terms {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Expr;
    using difference_type = std::ptrdiff_t;
    using pointer = const Expr*;
    using reference = const Expr&;
    Iterator() = default;
    Iterator(const Terms* terms, size_t index) : terms_(terms), index_(index) {}
    const Expr& operator*() const { return (*terms_)[index_]; }
    const Expr* operator->() const { return &(*terms_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }
    bool operator!=(const Iterator& other) const { return index_ != other.index_; }

   private:
    const Terms* terms_ = nullptr;
    size_t index_ = 0;
  };

  // What the body (the stored terms between head and tail) adds to its node: the hash folded left
  // over the body from the node kind's seed, the largest depth, the flags, and whether a literal
  // occurs in the body.
  struct BodySummary {
    uint64_t hash = 0;
    uint32_t size = 0;  // the number of terms in the body
    uint16_t depth = 0;
    bool has_nan : 1 = false;
    bool has_decision_var : 1 = false;
    bool has_literal : 1 = false;
  };

  Terms() = default;
  Terms(std::vector<Expr> terms) {  // NOLINT: implicit, a list of terms is a Terms
    for (Expr& term : terms) push_body(std::move(term));
  }

  size_t size() const { return summary_.size + (head_ ? 1 : 0) + (tail_ ? 1 : 0); }
  bool empty() const { return size() == 0; }
  const Expr& operator[](size_t i) const {
    if (head_) {
      if (i == 0) return head_;
      --i;
    }
    return i < summary_.size ? body(i) : tail_;
  }
  const Expr& front() const { return (*this)[0]; }
  const Expr& back() const { return tail_ ? tail_ : (*this)[size() - 1]; }
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }
  operator std::vector<Expr>() const {  // NOLINT: implicit, a copy of the terms as a list
    std::vector<Expr> out;
    out.reserve(size());
    if (head_) out.push_back(head_);
    for (size_t i = 0; i < summary_.size; ++i) out.push_back(body(i));
    if (tail_) out.push_back(tail_);
    return out;
  }

  // The storage: the first term held apart (a product's literal coefficient) or null, the body,
  // and the last term held apart (a sum's literal constant) or null.
  const Expr& head() const { return head_; }
  const Expr& tail() const { return tail_; }
  size_t body_size() const { return summary_.size; }
  const Expr& body(size_t i) const {
    return i == 0 ? first_ : i == 1 ? second_ : (*buffer_)[i - kHeld];
  }
  const BodySummary& body_summary() const { return summary_; }

  // When no other node shares the buffer, moves every term it holds into `out` (for the
  // destructor of the node that owns them); the held-apart terms always.
  template <class Out>
  void release_sole(Out&& out) {
    if (head_) out(std::move(head_));
    if (tail_) out(std::move(tail_));
    if (first_) out(std::move(first_));
    if (second_) out(std::move(second_));
    if (!buffer_ || buffer_.use_count() != 1) return;
    for (size_t i = 0; i < buffer_->size(); ++i) out(std::move((*buffer_)[i]));
  }

 private:
  friend class TermsAccess;  // node.cpp: normalises the storage and keeps the body summary

  // Appends to the body, which must own the end of its buffer (a list being laid out).
  void push_body(Expr term) {
    if (summary_.size == UINT32_MAX) throw std::length_error("more than 2^32 - 1 terms");
    if (summary_.size == 0) {
      first_ = std::move(term);
    } else if (summary_.size == 1) {
      second_ = std::move(term);
    } else {
      if (!buffer_) buffer_ = SharedBuffer<Expr>::make();
      buffer_->push_back(std::move(term));
    }
    ++summary_.size;
  }
  // True when the body ends where its buffer does, so a node extending it may share the buffer.
  bool owns_buffer_end() const { return !buffer_ || buffer_->size() + kHeld == summary_.size; }
  // Records that no node sharing a buffer this list laid out is shallower than its own node
  // (called once the body is summarised).
  void set_floor_depth() {
    if (buffer_ && buffer_.use_count() == 1) buffer_->floor_depth = summary_.depth + 1;
  }

  // The body's first two terms are held here (a product `c*x` or a sum `x + y` then needs no
  // buffer), the rest in the buffer, which nodes extending one another share.
  static constexpr size_t kHeld = 2;
  Expr head_;
  Expr first_;
  Expr second_;
  SharedBuffer<Expr> buffer_;
  Expr tail_;
  BodySummary summary_;
};

enum class CommutativeKind : uint8_t { Add, Mul, Min, Max };
struct CommutativeOp {
  CommutativeKind kind = CommutativeKind::Add;
  Terms terms;
  OptString latex;
};

enum class ReductionKind : uint8_t { Sum, Prod };
// `index` is an Element node; `condition` may be null.
struct ReductionOp {
  ReductionKind kind = ReductionKind::Sum;
  Expr index;
  Cond condition;
  Expr operand;
  OptString latex;
};

template <class T>
struct NodeOf final : Node {
  explicit NodeOf(T r) : Node(kKindOf<T>), record(std::move(r)) {}
  T record;
};

// A record of any kind, as the factories take it.
using ExprData = std::variant<NumberLit, Placeholder, Element, DecisionVar, Subscript, ArrayLength,
                              UnaryOp, BinaryOp, CommutativeOp, ReductionOp>;
static_assert(std::variant_size_v<ExprData> == kExprKindCount);
#define KX_SAME_ORDER(T)                                                                      \
  static_assert(std::is_same_v<std::variant_alternative_t<size_t(ExprKind::T), ExprData>, T>, \
                "ExprData lists the kinds in the order of KX_EXPR_KINDS");
KX_EXPR_KINDS(KX_SAME_ORDER)
#undef KX_SAME_ORDER

// Calls `f` with the record of `node`'s kind; one case per kind, from the one list.
template <class F>
decltype(auto) visit(const Node& node, F&& f) {
  switch (node.kind()) {
#define KX_CASE(T)  \
  case ExprKind::T: \
    return std::forward<F>(f)(node.as<T>());
    KX_EXPR_KINDS(KX_CASE)
#undef KX_CASE
  }
  wrong_node_kind(node.kind(), node.kind());
}

// A copy of `node`'s record.
ExprData data_of(const Node& node);

enum class ComparisonKind : uint8_t {
  Equal,
  NotEqual,
  LessThan,
  LessThanEqual,
  GreaterThan,
  GreaterThanEqual,
};
struct ComparisonOp {
  ComparisonKind kind = ComparisonKind::Equal;
  Expr left;
  Expr right;
  OptString latex;
};

enum class LogicalKind : uint8_t { And, Or, Xor };
struct LogicalOp {
  LogicalKind kind = LogicalKind::And;
  std::vector<Cond> terms;
  OptString latex;
};

using CondData = std::variant<ComparisonOp, LogicalOp>;

static_assert(std::variant_size_v<CondData> == kCondKindCount);
#define KX_SAME_ORDER(T)                                                                      \
  static_assert(std::is_same_v<std::variant_alternative_t<size_t(CondKind::T), CondData>, T>, \
                "CondData lists the kinds in the order of KX_COND_KINDS");
KX_COND_KINDS(KX_SAME_ORDER)
#undef KX_SAME_ORDER

struct CondNode {
  explicit CondNode(CondData d) : data(std::move(d)) {}
  // A copy has its own count of owners.
  CondNode(const CondNode& other)
      : data(other.data),
        hash(other.hash),
        depth(other.depth),
        has_nan(other.has_nan),
        has_decision_var(other.has_decision_var) {}
  CondNode& operator=(const CondNode&) = delete;

  CondData data;
  uint64_t hash = 0;
  mutable uint32_t refs = 0;  // the owners (NodePtr)
  uint16_t depth = 1;
  bool has_nan : 1 = false;
  // True when a side of some comparison in it contains a decision variable.
  bool has_decision_var : 1 = false;

  CondKind kind() const { return static_cast<CondKind>(data.index()); }
  bool is_comparison() const { return kind() == CondKind::ComparisonOp; }
  template <class T>
  const T& as() const {
    return std::get<T>(data);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&data);
  }
};

// Builds a node, computing its hash, depth, NaN flag and decision-variable flag once; a tree deeper
// than kMaxDepth is refused with a RecursionError.
Result<Expr> make_expr(ExprData data);
// make_expr of a CommutativeOp without LaTeX over `terms`, laid out once.
Result<Expr> make_commutative_expr(CommutativeKind kind, std::vector<Expr> terms);
Result<Cond> make_cond(CondData data);

// The commutative node `op` with `term` appended (before a sum's constant), its hash, depth and
// flags updated from the node's own in O(1).
Result<Expr> append_term(const Expr& op, Expr term);

// The commutative node `op` (a sum or product) with `more` appended to its body and its
// held-apart first and last terms replaced by `head` and `tail` (null for none; a head only for a
// product, a tail only for a sum, each a literal). Shares `op`'s body buffer: costs time linear in
// `more`, not in `op`.
Result<Expr> extend_terms(const Expr& op, const std::vector<Expr>& more, Expr head, Expr tail);

// Shorthands for leaves that cannot fail.
Expr number_expr(Number value);
inline Expr int_expr(int64_t v) { return number_expr(Number::of_int(v)); }

// The same node with another LaTeX text (NumberLit has none and is returned unchanged).
Expr with_latex(const Expr& expr, OptString latex);
// The same node with another description (a kind without one is returned unchanged).
Expr with_description(const Expr& expr, OptString description);
// A node's own LaTeX text and description; null for the kinds that have none.
const OptString* latex_of(const Node& node);
const OptString* description_of(const Node& node);
// True for an operand with its own LaTeX text, an opaque term that the arithmetic never opens,
// merges into or folds; a subscript's text (and a literal, which has none) never makes it so.
bool is_opaque(const Node& node);
Cond with_latex(const Cond& cond, OptString latex);

// The number of axes of an array-capable node (Placeholder, Element, Subscript, DecisionVar);
// 0 for every other node.
uint64_t ndim_of(const Node& node);

// True for a decision variable, a subscript of one, and a power, modulus, sum, product, min, max
// or reduction whose operands (not the index or condition of a reduction) hold one; false for every
// other node, whatever lies below it. Stored on the node when it is built: O(1).
inline bool contains_decision_variable(const Expr& expr) { return expr->has_decision_var; }

std::string_view var_kind_text(VarKind kind);  // "Binary", "Integer", ...

}  // namespace korvex
