// Extraction: the variables a model uses, and every node of chosen classes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "korvex/core/model/model.hpp"

namespace korvex {

// What the extractions read: an expression, a condition, a problem, a constraint, a custom
// penalty term or a forall list. The problem is borrowed for the length of the call.
using Target = std::variant<Expr, Cond, const Problem*, ConstraintPtr, PenaltyPtr, ForallList>;

// The placeholders, elements, decision variables and array lengths met in a depth-first walk in
// stored order, each listed once (under structural equality) where it was first met.
std::vector<Expr> extract_variables(const Target& target);

// A node of the walk: an expression node or a condition node (exactly one is set).
struct Match {
  Expr expr;
  Cond cond;
};

// Which nodes extract_nodes reports.
struct NodeFilter {
  std::function<bool(const Node&)> expr;
  std::function<bool(const CondNode&)> cond;
};

// Every node the filter accepts, in pre-order, a node met twice reported twice. A subtree held
// in several places is walked once; its matches are copied for every further place. The matches
// are counted first: nullopt, before anything is built, when there are more than `max_matches`
// (a value that shares subtrees can hold far more nodes than memory).
std::optional<std::vector<Match>> extract_nodes(const Target& target, const NodeFilter& filter,
                                                uint64_t max_matches);

}  // namespace korvex
