// The Python classes that wrap an expression or a condition, listed once with their group. The
// enums, the class names and the groups all come from the two lists below, so they cannot fall
// out of step; module.cpp refuses to compile while its class order lacks one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace korvex::py {

// What kind of class an expression class is. Code asks through the predicates below, never by
// comparing positions in the list.
enum class ExprGroup : uint8_t {
  Number,       // NumberLit
  Array,        // an operand that is an array while it has axes left
  Variable,     // a decision variable (an array when it has a shape)
  Length,       // ArrayLength
  Unary,        // a function of one operand (abs, ceil, ...)
  Binary,       // % and **
  Commutative,  // +, *, min and max: a list of terms
  Reduction,    // sum and prod over an index
};

enum class CondGroup : uint8_t { Logical, Comparison };

// X(Class, group), in the order the classes are numbered. Adding a class here makes every switch
// over ExprClass that misses it fail to compile, and so does the class order in module.cpp until
// it names the class.
#define KX_EXPR_CLASSES(X)       \
  X(NumberLit, Number)           \
  X(Placeholder, Array)          \
  X(Element, Array)              \
  X(BinaryVar, Variable)         \
  X(IntegerVar, Variable)        \
  X(ContinuousVar, Variable)     \
  X(SemiIntegerVar, Variable)    \
  X(SemiContinuousVar, Variable) \
  X(Subscript, Array)            \
  X(ArrayLength, Length)         \
  X(AbsOp, Unary)                \
  X(CeilOp, Unary)               \
  X(FloorOp, Unary)              \
  X(Log2Op, Unary)               \
  X(Log10Op, Unary)              \
  X(LnOp, Unary)                 \
  X(AddOp, Commutative)          \
  X(MulOp, Commutative)          \
  X(ModOp, Binary)               \
  X(MinOp, Commutative)          \
  X(MaxOp, Commutative)          \
  X(PowOp, Binary)               \
  X(SumOp, Reduction)            \
  X(ProdOp, Reduction)

#define KX_COND_CLASSES(X)       \
  X(AndOp, Logical)              \
  X(OrOp, Logical)               \
  X(XorOp, Logical)              \
  X(EqualOp, Comparison)         \
  X(NotEqualOp, Comparison)      \
  X(LessThanOp, Comparison)      \
  X(LessThanEqualOp, Comparison) \
  X(GreaterThanOp, Comparison)   \
  X(GreaterThanEqualOp, Comparison)

#define KX_CLASS_ENUMERATOR(name, group) name,
enum class ExprClass : uint8_t { KX_EXPR_CLASSES(KX_CLASS_ENUMERATOR) Count };
enum class CondClass : uint8_t { KX_COND_CLASSES(KX_CLASS_ENUMERATOR) Count };
#undef KX_CLASS_ENUMERATOR

inline constexpr size_t kExprClassCount = static_cast<size_t>(ExprClass::Count);
inline constexpr size_t kCondClassCount = static_cast<size_t>(CondClass::Count);

namespace detail {
#define KX_CLASS_NAME(name, group) #name,
inline constexpr const char* kExprClassNames[] = {KX_EXPR_CLASSES(KX_CLASS_NAME)};
inline constexpr const char* kCondClassNames[] = {KX_COND_CLASSES(KX_CLASS_NAME)};
#undef KX_CLASS_NAME
#define KX_EXPR_GROUP(name, group) ExprGroup::group,
inline constexpr ExprGroup kExprGroups[] = {KX_EXPR_CLASSES(KX_EXPR_GROUP)};
#undef KX_EXPR_GROUP
#define KX_COND_GROUP(name, group) CondGroup::group,
inline constexpr CondGroup kCondGroups[] = {KX_COND_CLASSES(KX_COND_GROUP)};
#undef KX_COND_GROUP
}  // namespace detail

static_assert(std::size(detail::kExprClassNames) == kExprClassCount);
static_assert(std::size(detail::kExprGroups) == kExprClassCount);
static_assert(std::size(detail::kCondClassNames) == kCondClassCount);
static_assert(std::size(detail::kCondGroups) == kCondClassCount);

constexpr const char* class_name(ExprClass c) {
  return detail::kExprClassNames[static_cast<size_t>(c)];
}
constexpr const char* class_name(CondClass c) {
  return detail::kCondClassNames[static_cast<size_t>(c)];
}
constexpr ExprGroup group_of(ExprClass c) { return detail::kExprGroups[static_cast<size_t>(c)]; }
constexpr CondGroup group_of(CondClass c) { return detail::kCondGroups[static_cast<size_t>(c)]; }

// A decision variable class.
constexpr bool is_variable(ExprClass c) { return group_of(c) == ExprGroup::Variable; }
// A class whose objects may be arrays (have axes): placeholders, elements, subscripts and
// decision variables.
constexpr bool may_be_array(ExprClass c) {
  return group_of(c) == ExprGroup::Array || group_of(c) == ExprGroup::Variable;
}
// An operand class (a leaf of an expression, or a subscript or length of one), as opposed to an
// operator node.
constexpr bool is_operand(ExprClass c) {
  switch (group_of(c)) {
    case ExprGroup::Number:
    case ExprGroup::Array:
    case ExprGroup::Variable:
    case ExprGroup::Length:
      return true;
    case ExprGroup::Unary:
    case ExprGroup::Binary:
    case ExprGroup::Commutative:
    case ExprGroup::Reduction:
      return false;
  }
  return false;
}
constexpr bool is_comparison(CondClass c) { return group_of(c) == CondGroup::Comparison; }

// How many expression classes belong to `g`.
constexpr size_t count_of(ExprGroup g) {
  size_t n = 0;
  for (ExprGroup x : detail::kExprGroups) n += x == g ? 1 : 0;
  return n;
}
// The position of `c` among the classes of its group, in list order: the index into a table
// with one row for each class of a group (such as the decision variables' constructors).
constexpr size_t index_in_group(ExprClass c) {
  size_t n = 0;
  for (size_t k = 0; k < static_cast<size_t>(c); ++k) n += detail::kExprGroups[k] == group_of(c);
  return n;
}

}  // namespace korvex::py
