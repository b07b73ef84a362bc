/*
 * Gives each expression or condition node a Context, a category plus a one-byte kind, and decides
 * from a parent and child Context whether the child is parenthesised. It also holds the token set
 * of each Form, and two lookups: a product's leading number and a condition's custom LaTeX text.
 * The printer's walk takes the Context of each node it expands and passes it down as the enclosing
 * entry of that node's operands. It then asks parenthesised, behind its own check for enclosing
 * unary brackets, whether to wrap each operand.
 */
#include "korvex/core/print/syntax.hpp"

#include <variant>

#include "korvex/core/expression/overloaded.hpp"

namespace korvex::syntax {

// Leaves carry kind 0; decision variables and operators carry their kind enum as a byte, so Pow
// and Mod both have Category::Binary but differ in kind.
Context context_of(const Node& node) {
  switch (node.kind()) {
    case ExprKind::NumberLit:
      return Context{Category::NumberLit};
    case ExprKind::Placeholder:
      return Context{Category::Placeholder};
    case ExprKind::Element:
      return Context{Category::Element};
    case ExprKind::DecisionVar:
      return context_of(Category::DecisionVar, node.as<DecisionVar>().kind);
    case ExprKind::Subscript:
      return Context{Category::Subscript};
    case ExprKind::ArrayLength:
      return Context{Category::ArrayLength};
    case ExprKind::UnaryOp:
      return context_of(Category::Unary, node.as<UnaryOp>().kind);
    case ExprKind::BinaryOp:
      return context_of(Category::Binary, node.as<BinaryOp>().kind);
    case ExprKind::CommutativeOp:
      return context_of(Category::Commutative, node.as<CommutativeOp>().kind);
    case ExprKind::ReductionOp:
      return context_of(Category::Reduction, node.as<ReductionOp>().kind);
  }
  // For a kind outside the switch this is the default Context, equal to kNeutral, under which
  // nothing is wrapped.
  return Context{};
}

// A condition holds either a comparison or a logical operation; the visited alternative picks the
// category and its own kind fills the byte.
Context context_of(const CondNode& node) {
  return std::visit(
      overloaded{
          [](const ComparisonOp& c) { return context_of(Category::Comparison, c.kind); },
          [](const LogicalOp& l) { return context_of(Category::Logical, l.kind); },
      },
      node.data);
}

namespace {

// Only the three logarithms: the other unary kinds have closing tokens in every form. The printer
// skips this rule under any unary parent when the form's unary brackets enclose, so this test
// matters only in LaTeX.
bool is_logarithm(Context c) {
  return c.is(Category::Unary, UnaryKind::Ln) || c.is(Category::Unary, UnaryKind::Log10) ||
         c.is(Category::Unary, UnaryKind::Log2);
}

}  // namespace

// Example: a sum under a product gives true, as in (a + b) * c. A product under a sum gives false.
// A power under a power gives true on either side. Min and max are calls with their own brackets
// and are never wrapped.
bool parenthesised(Context parent, Context child) {
  const bool mul = parent.is(Category::Commutative, CommutativeKind::Mul);
  const bool pow = parent.is(Category::Binary, BinaryKind::Pow);
  const bool mod = parent.is(Category::Binary, BinaryKind::Mod);
  // A sum and a product reduction count alike: their operand is wrapped when it is an addition, a
  // power or a modulo.
  const bool reduction = parent.category == Category::Reduction;
  const bool log = is_logarithm(parent);
  switch (child.category) {
    case Category::Binary:
      switch (static_cast<BinaryKind>(child.kind)) {
        case BinaryKind::Pow:
          return pow || reduction || log;
        case BinaryKind::Mod:
          return mul || pow || mod || reduction || log;
      }
      // A binary kind other than Pow or Mod is never wrapped.
      return false;
    case Category::Commutative:
      switch (static_cast<CommutativeKind>(child.kind)) {
        case CommutativeKind::Add:
          return mul || pow || mod || reduction || log;
        case CommutativeKind::Mul:
          return pow || mod || log;
        case CommutativeKind::Min:
        case CommutativeKind::Max:
          return false;
      }
      return false;
    case Category::Reduction:
      // A reduction is wrapped as a power's operand or a logarithm's argument, but not as a factor
      // of a product.
      return pow || log;
    case Category::NumberLit:
    case Category::Placeholder:
    case Category::Element:
    case Category::DecisionVar:
    case Category::Subscript:
    case Category::ArrayLength:
    case Category::Unary:
    case Category::Comparison:
    case Category::Logical:
      // Leaves, unary operations and conditions are never wrapped.
      return false;
  }
  return false;
}

namespace {

// In the order of the members of Tokens.
constexpr Tokens kStr{
    "(",
    ")",
    " * ",
    " % ",
    " ** ",
    "",
    true,
    {"|", "ceil(", "floor(", "ln(", "log10(", "log2("},
    {"|", ")", ")", ")", ")", ")"},
    "min(",
    "max(",
    ")",
    {" == ", " != ", " < ", " <= ", " > ", " >= "},
    {" and ", " or ", " xor "},
};

// The repr is the str but where Python would not read the str back: the absolute value as a
// call and the logical operators as Python's operators on conditions.
constexpr Tokens kRepr = [] {
  Tokens t = kStr;
  t.unary_open[static_cast<size_t>(UnaryKind::Abs)] = "abs(";
  t.unary_close[static_cast<size_t>(UnaryKind::Abs)] = ")";
  t.logical[static_cast<size_t>(LogicalKind::And)] = " & ";
  t.logical[static_cast<size_t>(LogicalKind::Or)] = " | ";
  t.logical[static_cast<size_t>(LogicalKind::Xor)] = " ^ ";
  return t;
}();

// The exponent is opened with a brace after the base and closed by power_close. unary_encloses is
// false because the logarithms have no closing token here, so their operand, e.g. a sum, goes
// through the parenthesis rule.
constexpr Tokens kLatex{
    "\\left(",
    "\\right)",
    " \\cdot ",
    " \\bmod ",
    "^{",
    "}",
    false,
    {"\\left| ", "\\left\\lceil ", "\\left\\lfloor ", "\\ln ", "\\log_{10} ", "\\log_{2} "},
    {" \\right|", " \\right\\rceil", " \\right\\rfloor", "", "", ""},
    "\\min\\left(",
    "\\max\\left(",
    "\\right)",
    {" = ", " \\neq ", " < ", " \\leq ", " > ", " \\geq "},
    {" \\land ", " \\lor ", " \\oplus "},
};

// tokens() indexes this array with the Form value, so the entries follow the Form order: str,
// repr, LaTeX.
constexpr const Tokens* kForms[] = {&kStr, &kRepr, &kLatex};  // by Form

}  // namespace

const Tokens& tokens(Form form) { return *kForms[static_cast<size_t>(form)]; }

// Only a multiplication of two or more terms whose first term is a NumberLit yields a number. For
// 3 * x this is 3. A sum, a one-term product or a product led by a variable gives null. The
// pointer refers into the node.
const Number* leading_coefficient(const CommutativeOp& op) {
  if (op.kind != CommutativeKind::Mul || op.terms.size() < 2) return nullptr;
  const auto* literal = op.terms.front()->get_if<NumberLit>();
  return literal ? &literal->value : nullptr;
}

// Null for any node that is not a commutative operation; otherwise as the overload above.
const Number* leading_coefficient(const Node& node) {
  const auto* op = node.get_if<CommutativeOp>();
  return op ? leading_coefficient(*op) : nullptr;
}

// Both alternatives have a latex member, so one generic lambda serves both. The reference refers
// into the node.
const OptString& custom_latex(const CondNode& node) {
  return std::visit([](const auto& c) -> const OptString& { return c.latex; }, node.data);
}

}  // namespace korvex::syntax
