// The syntax the forms of the printer share and the tokens in which they differ: what an
// enclosing node is, the parenthesis rule, and the tokens of each form.
#pragma once

#include <cstdint>
#include <string_view>

#include "korvex/core/expression/expression.hpp"
#include "korvex/core/print/printer.hpp"

namespace korvex::syntax {

// What an enclosing node is, as far as the parenthesis rule cares: the category of its record
// and, for operators and decision variables, its kind within that category.
enum class Category : uint8_t {
  NumberLit,
  Placeholder,
  Element,
  DecisionVar,
  Subscript,
  ArrayLength,
  Unary,
  Binary,
  Commutative,
  Reduction,
  Comparison,
  Logical,
};

struct Context {
  Category category = Category::NumberLit;
  uint8_t kind = 0;

  template <class Kind>
  bool is(Category c, Kind k) const {
    return category == c && kind == static_cast<uint8_t>(k);
  }
};

// An enclosing entry under which nothing is parenthesised (a literal encloses nothing): the
// exponent of a power and the last member of a range in the LaTeX form are written under it.
constexpr Context kNeutral{Category::NumberLit, 0};

template <class Kind>
Context context_of(Category category, Kind kind) {
  return Context{category, static_cast<uint8_t>(kind)};
}

Context context_of(const Node& node);
Context context_of(const CondNode& node);

// Whether `child` is wrapped in parentheses under `parent`. Only the pair decides, never the side
// of the parent the child stands on, so x ** (y ** z) and (x ** y) ** z both keep theirs.
bool parenthesised(Context parent, Context child);

// The tokens in which the forms differ, one set per form (the repr's is the str's with the few
// tokens it changes). The rules that differ beyond a token (the leaves, the reductions, custom
// LaTeX texts) switch on the form themselves.
struct Tokens {
  std::string_view open;
  std::string_view close;
  std::string_view times;
  std::string_view modulo;
  std::string_view power;        // between base and exponent
  std::string_view power_close;  // after the exponent
  // Whether a unary operation's own brackets enclose its operand, so that it is never
  // parenthesised; in LaTeX the logarithms have none and their operand follows the rule.
  bool unary_encloses;
  std::string_view unary_open[6];  // by UnaryKind
  std::string_view unary_close[6];
  std::string_view min_open;
  std::string_view max_open;
  std::string_view min_max_close;
  std::string_view comparison[6];  // by ComparisonKind
  std::string_view logical[3];     // by LogicalKind
};

const Tokens& tokens(Form form);

// The number a multiplication starts with, when further factors follow it.
const Number* leading_coefficient(const CommutativeOp& op);
const Number* leading_coefficient(const Node& node);

// The custom LaTeX text of a node, if it has one (a number literal never has).
const OptString& custom_latex(const CondNode& node);

}  // namespace korvex::syntax
