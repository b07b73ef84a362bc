// Replacement: an expression rebuilt through a caller's function, one node at a time.
#pragma once

#include <optional>

#include "korvex/core/expression/expression.hpp"

namespace korvex {

// What the caller's function makes of one node, asked in the role the node plays. The binding
// implements it around a Python callable; the core decides what to do with the answers.
class Replacer {
 public:
  virtual ~Replacer() = default;
  // A leaf (number literal, placeholder, element, decision variable) read as an expression;
  // every failure is the result.
  virtual Result<Expr> leaf(const Expr& node) = 0;
  // An inner node read as an expression: nullopt when the answer is to be discarded (the call
  // failed in an ordinary way, or gave no expression); an error only for what must propagate.
  virtual Result<std::optional<Expr>> inner(const Expr& node) = 0;
  // The condition of a reduction, with the same discarding as inner().
  virtual Result<std::optional<Cond>> condition(const Cond& node) = 0;
  // The index element of a reduction: the answer must be an element.
  virtual Result<Expr> index(const Expr& element) = 0;
  // The variable of a subscript: the answer must be of the same family (placeholder, element,
  // decision variable of any kind).
  virtual Result<Expr> variable(const Expr& variable) = 0;
  // The array of an array length: the answer must be of the same class.
  virtual Result<Expr> array(const Expr& array) = 0;
};

// `expr` rebuilt through `replacer`. An inner node whose answer is discarded or structurally
// equal to it is rebuilt from its replaced parts without its LaTeX text. Each distinct node
// object is replaced once and the result reused wherever the node occurs again, so a value that
// shares subtrees costs time linear in its distinct nodes.
Result<Expr> replace(const Expr& expr, Replacer& replacer);

}  // namespace korvex
