// Structural equality: what a value means, not how it is shown. Descriptions never take part;
// LaTeX texts only on subscripts. The stored hash is consistent with it.
#pragma once

#include <vector>

#include "korvex/core/expression/expression.hpp"
#include "korvex/core/expression/pointer_set.hpp"

namespace korvex {

// One structural comparison, or several that are all asked of the same values (the parts of two
// problems). Values share subtrees, and two values built apart hold equal subtrees many times over
// each: a pair of nodes is compared once, and every later meeting of the pair is answered from
// the pairs already entered, so a comparison costs time linear in the distinct pairs of nodes
// met, never in the size of the expanded trees. The walk keeps its pending pairs on the heap, so
// depth costs no C stack. The pairs are remembered by address: the values compared must outlive
// the object.
// How a NaN literal compares: `Unequal` to everything, itself included (the equality of values);
// `Equal` to a NaN literal, so a node is always equal to itself (the model's checks of whether two
// occurrences are the same element or variable).
enum class Nan : bool { Unequal, Equal };

class StructuralEquality {
 public:
  explicit StructuralEquality(Nan nan = Nan::Unequal) : nan_matches_(nan == Nan::Equal) {}

  bool operator()(const Expr& a, const Expr& b);
  bool operator()(const Cond& a, const Cond& b);  // two null conditions are equal
  bool operator()(const Range& a, const Range& b);
  bool operator()(const BelongTo& a, const BelongTo& b);
  bool operator()(const Bound& a, const Bound& b);
  bool operator()(const std::vector<Expr>& a, const std::vector<Expr>& b);

 private:
  struct Pair {
    const void* a;
    const void* b;
    bool is_cond;
  };
  // A pair of one node without NaN is equal: it needs no step (shared children, shared bounds).
  void push(const Expr& a, const Expr& b) {
    if (a != b || (!nan_matches_ && a->has_nan)) pending_.push_back({a.get(), b.get(), false});
  }
  bool push(const Cond& a, const Cond& b);
  bool push(const Range& a, const Range& b);
  bool push(const BelongTo& a, const BelongTo& b);
  bool push(const Bound& a, const Bound& b);
  bool push(std::span<const Expr> a, std::span<const Expr> b);
  bool push(const Terms& a, const Terms& b);
  // Compares what two nodes hold themselves and schedules their children; false when they differ.
  bool step(const Node& a, const Node& b);
  bool step(const CondNode& a, const CondNode& b);
  bool entered(const void* a, const void* b);
  // Runs the pending pairs; `ok` is what scheduling them gave. A failed comparison forgets the
  // pairs entered, since some of them were never finished.
  bool run(bool ok);

  bool nan_matches_;
  std::vector<Pair> pending_;
  // Every pair entered by the comparisons that all succeeded so far: each was found equal.
  PointerPairSet entered_;
};

// One comparison with a fresh StructuralEquality, NaN unequal to itself.
bool equal(const Expr& a, const Expr& b);
bool equal(const Cond& a, const Cond& b);  // two null conditions are equal
bool equal(const Range& a, const Range& b);
bool equal(const BelongTo& a, const BelongTo& b);
bool equal(const Bound& a, const Bound& b);
bool equal(const std::vector<Expr>& a, const std::vector<Expr>& b);

}  // namespace korvex
