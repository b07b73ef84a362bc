// The node kinds, listed once in the variant order that every switch and table follows. The
// enumerations, the record-to-kind map, the variant checks and the dispatch of `visit` are all
// generated from these lists (expression.hpp), so a kind added here and missed elsewhere fails to
// compile.
#pragma once

#define KX_EXPR_KINDS(X) \
  X(NumberLit)           \
  X(Placeholder)         \
  X(Element)             \
  X(DecisionVar)         \
  X(Subscript)           \
  X(ArrayLength)         \
  X(UnaryOp)             \
  X(BinaryOp)            \
  X(CommutativeOp)       \
  X(ReductionOp)

#define KX_COND_KINDS(X) \
  X(ComparisonOp)        \
  X(LogicalOp)
