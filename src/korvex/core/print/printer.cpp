#include "korvex/core/print/printer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <variant>
#include <vector>

#include "korvex/core/expression/arithmetic.hpp"
#include "korvex/core/expression/overloaded.hpp"
#include "korvex/core/print/number_text.hpp"

namespace korvex {
namespace {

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
Context entry(Category category, Kind kind) {
  return Context{category, static_cast<uint8_t>(kind)};
}

Context context_of(const Node& node) {
  switch (node.kind()) {
    case ExprKind::NumberLit:
      return Context{Category::NumberLit};
    case ExprKind::Placeholder:
      return Context{Category::Placeholder};
    case ExprKind::Element:
      return Context{Category::Element};
    case ExprKind::DecisionVar:
      return entry(Category::DecisionVar, node.as<DecisionVar>().kind);
    case ExprKind::Subscript:
      return Context{Category::Subscript};
    case ExprKind::ArrayLength:
      return Context{Category::ArrayLength};
    case ExprKind::UnaryOp:
      return entry(Category::Unary, node.as<UnaryOp>().kind);
    case ExprKind::BinaryOp:
      return entry(Category::Binary, node.as<BinaryOp>().kind);
    case ExprKind::CommutativeOp:
      return entry(Category::Commutative, node.as<CommutativeOp>().kind);
    case ExprKind::ReductionOp:
      return entry(Category::Reduction, node.as<ReductionOp>().kind);
  }
  return Context{};
}

Context context_of(const CondNode& node) {
  return std::visit(overloaded{
                        [](const ComparisonOp& c) { return entry(Category::Comparison, c.kind); },
                        [](const LogicalOp& l) { return entry(Category::Logical, l.kind); },
                    },
                    node.data);
}

bool is_logarithm(Context c) {
  return c.is(Category::Unary, UnaryKind::Ln) || c.is(Category::Unary, UnaryKind::Log10) ||
         c.is(Category::Unary, UnaryKind::Log2);
}

// Whether `child` is wrapped in parentheses under `parent`. Only the pair decides, never the side
// of the parent the child stands on, so x ** (y ** z) and (x ** y) ** z both keep theirs.
bool parenthesised(Context parent, Context child) {
  const bool mul = parent.is(Category::Commutative, CommutativeKind::Mul);
  const bool pow = parent.is(Category::Binary, BinaryKind::Pow);
  const bool mod = parent.is(Category::Binary, BinaryKind::Mod);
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
      return false;
  }
  return false;
}

// The tokens in which the forms differ, one row per form. The rules that differ beyond a token
// (the leaves, the reductions, custom LaTeX texts) switch on the form themselves.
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

constexpr Tokens kTokens[] = {
    // Str
    {"(",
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
     {" and ", " or ", " xor "}},
    // Repr
    {"(",
     ")",
     " * ",
     " % ",
     " ** ",
     "",
     true,
     {"abs(", "ceil(", "floor(", "ln(", "log10(", "log2("},
     {")", ")", ")", ")", ")", ")"},
     "min(",
     "max(",
     ")",
     {" == ", " != ", " < ", " <= ", " > ", " >= "},
     {" & ", " | ", " ^ "}},
    // Latex
    {"\\left(",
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
     {" \\land ", " \\lor ", " \\oplus "}},
};

// The number a multiplication starts with, when further factors follow it.
const Number* leading_coefficient(const CommutativeOp& op) {
  if (op.kind != CommutativeKind::Mul || op.terms.size() < 2) return nullptr;
  const auto* literal = op.terms.front()->get_if<NumberLit>();
  return literal ? &literal->value : nullptr;
}

const Number* leading_coefficient(const Node& node) {
  const auto* op = node.get_if<CommutativeOp>();
  return op ? leading_coefficient(*op) : nullptr;
}

// The custom LaTeX text of a node, if it has one (a number literal never has).
const OptString* custom_latex(const Node& node) {
  switch (node.kind()) {
    case ExprKind::NumberLit:
      return nullptr;
    case ExprKind::Placeholder:
      return &node.as<Placeholder>().latex;
    case ExprKind::Element:
      return &node.as<Element>().latex;
    case ExprKind::DecisionVar:
      return &node.as<DecisionVar>().latex;
    case ExprKind::Subscript:
      return &node.as<Subscript>().latex;
    case ExprKind::ArrayLength:
      return &node.as<ArrayLength>().latex;
    case ExprKind::UnaryOp:
      return &node.as<UnaryOp>().latex;
    case ExprKind::BinaryOp:
      return &node.as<BinaryOp>().latex;
    case ExprKind::CommutativeOp:
      return &node.as<CommutativeOp>().latex;
    case ExprKind::ReductionOp:
      return &node.as<ReductionOp>().latex;
  }
  return nullptr;
}

const OptString& custom_latex(const CondNode& node) {
  return std::visit([](const auto& c) -> const OptString& { return c.latex; }, node.data);
}

// One step of the walk. The walk keeps its pending steps on a heap stack rather than in call
// frames, so that the deepest tree the model allows prints on a small thread stack.
struct Task {
  enum class Op : uint8_t {
    Text,       // `ptr` and `value` are the characters and their count
    Number,     // the text of the Number at `ptr`
    Magnitude,  // the same without its minus sign
    Unsigned,   // `value` in decimal
    Child,      // the Node at `ptr` as a child of `parent`
    Body,       // the Node at `ptr` by its kind's rule, never parenthesised
    Cond,       // the CondNode at `ptr` by its kind's rule
    Subtracted  // the Node at `ptr`, a term written after a minus sign, without its sign
  };
  Op op;
  Context parent;
  const void* ptr;
  uint64_t value;
};

// Writes expressions and conditions in one form into one buffer. A node is expanded into the
// steps of its text (text pieces and its operands, each a child with the node as its enclosing
// entry); the steps go onto the stack in reverse, so they run in order and a child's own steps
// run before its next sibling.
class Printer {
 public:
  Printer(std::string& out, Form form)
      : out_(out), form_(form), t_(kTokens[static_cast<size_t>(form)]) {}

  void root(const Expr& expr) {
    if (const OptString* latex = latex_of(*expr)) {
      out_ += **latex;
      return;
    }
    run({Task::Op::Body, {}, expr.get(), 0});
  }
  void root(const Cond& cond) {
    if (form_ == Form::Latex && custom_latex(*cond)) {
      out_ += *custom_latex(*cond);
      return;
    }
    run({Task::Op::Cond, {}, cond.get(), 0});
  }
  void root_comparison(ComparisonKind kind, const Expr& left, const Expr& right) {
    begin();
    const Context self = entry(Category::Comparison, kind);
    child(left, self);
    text(t_.comparison[static_cast<size_t>(kind)]);
    child(right, self);
    end();
    run();
  }
  // The expression as its own parent, so the parenthesis rule applies to it at the root.
  void nested(const Expr& expr) { run({Task::Op::Child, context_of(*expr), expr.get(), 0}); }
  void range(const Range& range) {
    begin();
    text(form_ == Form::Repr ? "(" : "[");
    nested_child(range.start);
    text(form_ == Form::Repr ? ", " : "..");
    nested_child(range.end);
    text(")");
    end();
    run();
  }

 private:
  // The custom text that stands for the node, in the LaTeX form only.
  const OptString* latex_of(const Node& node) const {
    if (form_ != Form::Latex) return nullptr;
    const OptString* latex = custom_latex(node);
    return latex != nullptr && latex->has_value() ? latex : nullptr;
  }

  bool wraps(Context parent, Context child) const {
    if (t_.unary_encloses && parent.category == Category::Unary) return false;
    return parenthesised(parent, child);
  }

  // Emitting the steps of one node. Until the node has emitted a step, its text can go straight
  // into the buffer: nothing that precedes it is pending.
  void begin() { mark_ = tasks_.size(); }
  void end() { std::reverse(tasks_.begin() + static_cast<ptrdiff_t>(mark_), tasks_.end()); }
  bool direct() const { return tasks_.size() == mark_; }

  void text(std::string_view s) {
    if (direct()) {
      out_ += s;
    } else {
      tasks_.push_back({Task::Op::Text, {}, s.data(), s.size()});
    }
  }
  void number(const Number& value) {
    if (direct()) {
      append_number_text(out_, value);
    } else {
      tasks_.push_back({Task::Op::Number, {}, &value, 0});
    }
  }
  void magnitude(const Number& value) { tasks_.push_back({Task::Op::Magnitude, {}, &value, 0}); }
  void unsigned_number(uint64_t value) {
    tasks_.push_back({Task::Op::Unsigned, {}, nullptr, value});
  }
  void child(const Expr& expr, Context parent) {
    tasks_.push_back({Task::Op::Child, parent, expr.get(), 0});
  }
  void nested_child(const Expr& expr) { child(expr, context_of(*expr)); }
  void body(const Expr& expr) { tasks_.push_back({Task::Op::Body, {}, expr.get(), 0}); }
  // No parenthesis rule covers a condition: they sit only under conditions and reductions.
  void cond(const Cond& c) { tasks_.push_back({Task::Op::Cond, {}, c.get(), 0}); }
  template <class List>
  void children(const List& list, size_t from, std::string_view separator, Context parent) {
    for (size_t i = from; i < list.size(); ++i) {
      if (i > from) text(separator);
      child(list[i], parent);
    }
  }

  void run(Task first) {
    tasks_.push_back(first);
    run();
  }
  void run();
  void step(const Task& task);
  void expand(const Node& node, Context parent, bool as_child);

  void write_number(const Number& value);
  void write_placeholder(const Placeholder& p);
  void write_element(const Element& e, Context self);
  void write_decision_var(const DecisionVar& v, Context self);
  void write_subscript(const Subscript& s, Context self);
  void write_array_length(const ArrayLength& a, Context self);
  void write_unary(const UnaryOp& op, Context self);
  void write_binary(const BinaryOp& op, Context self);
  void write_addition(const Terms& terms, Context self);
  bool is_subtracted(const Node& term) const;
  void write_subtracted(const Node& term);
  void write_multiplication(const CommutativeOp& op, Context self);
  void write_reduction(const ReductionOp& op, Context self);
  void write_latex_reduction(const ReductionOp& op, Context self);
  void write_set(const BelongTo& set, Context self);
  void write_condition(const CondNode& node);
  void write_suffixes(const OptString& latex, const OptString& description);

  std::string& out_;
  const Form form_;
  const Tokens& t_;
  std::vector<Task> tasks_;
  size_t mark_ = 0;
  // Nodes built while printing (the last member of a range), alive until the text is written.
  std::vector<Expr> built_;
};

void Printer::run() {
  while (!tasks_.empty()) {
    const Task task = tasks_.back();
    tasks_.pop_back();
    step(task);
  }
}

void Printer::step(const Task& task) {
  switch (task.op) {
    case Task::Op::Text:
      out_.append(static_cast<const char*>(task.ptr), task.value);
      return;
    case Task::Op::Number:
      append_number_text(out_, *static_cast<const Number*>(task.ptr));
      return;
    case Task::Op::Magnitude: {
      // The sign is cut from the text rather than negating the value, which would overflow for
      // the smallest 64-bit integer.
      const size_t at = out_.size();
      append_number_text(out_, *static_cast<const Number*>(task.ptr));
      if (out_.size() > at && out_[at] == '-') out_.erase(at, 1);
      return;
    }
    case Task::Op::Unsigned: {
      char buffer[24];
      const auto written = std::to_chars(buffer, buffer + sizeof buffer, task.value);
      out_.append(buffer, written.ptr);
      return;
    }
    case Task::Op::Child:
      return expand(*static_cast<const Node*>(task.ptr), task.parent, true);
    case Task::Op::Body:
      return expand(*static_cast<const Node*>(task.ptr), task.parent, false);
    case Task::Op::Cond:
      begin();
      write_condition(*static_cast<const CondNode*>(task.ptr));
      end();
      return;
    case Task::Op::Subtracted:
      begin();
      write_subtracted(*static_cast<const Node*>(task.ptr));
      end();
      return;
  }
}

void Printer::expand(const Node& node, Context parent, bool as_child) {
  if (as_child) {
    // A custom text stands as it is: no parentheses, no sign handling.
    if (const OptString* latex = latex_of(node)) {
      out_ += **latex;
      return;
    }
  }
  const Context self = context_of(node);
  const bool wrapped = as_child && wraps(parent, self);
  begin();
  if (wrapped) text(t_.open);
  switch (node.kind()) {
    case ExprKind::NumberLit:
      write_number(node.as<NumberLit>().value);
      break;
    case ExprKind::Placeholder:
      write_placeholder(node.as<Placeholder>());
      break;
    case ExprKind::Element:
      write_element(node.as<Element>(), self);
      break;
    case ExprKind::DecisionVar:
      write_decision_var(node.as<DecisionVar>(), self);
      break;
    case ExprKind::Subscript:
      write_subscript(node.as<Subscript>(), self);
      break;
    case ExprKind::ArrayLength:
      write_array_length(node.as<ArrayLength>(), self);
      break;
    case ExprKind::UnaryOp:
      write_unary(node.as<UnaryOp>(), self);
      break;
    case ExprKind::BinaryOp:
      write_binary(node.as<BinaryOp>(), self);
      break;
    case ExprKind::CommutativeOp: {
      const auto& op = node.as<CommutativeOp>();
      switch (op.kind) {
        case CommutativeKind::Add:
          write_addition(op.terms, self);
          break;
        case CommutativeKind::Mul:
          write_multiplication(op, self);
          break;
        case CommutativeKind::Min:
        case CommutativeKind::Max:
          text(op.kind == CommutativeKind::Min ? t_.min_open : t_.max_open);
          children(op.terms, 0, ", ", self);
          text(t_.min_max_close);
          break;
      }
      break;
    }
    case ExprKind::ReductionOp:
      write_reduction(node.as<ReductionOp>(), self);
      break;
  }
  if (wrapped) text(t_.close);
  end();
}

void Printer::write_number(const Number& value) {
  switch (form_) {
    case Form::Str:
      number(value);
      break;
    case Form::Repr:
      text("NumberLit(value=");
      number(value);
      text(")");
      break;
    case Form::Latex: {
      // A sign bit (a negative number, -0.0) would read as a subtraction next to an operator.
      const bool sign = value.is_integer() ? value.integer < 0 : std::signbit(value.real);
      if (sign) text("(");
      number(value);
      if (sign) text(")");
      break;
    }
  }
}

void Printer::write_placeholder(const Placeholder& p) {
  if (form_ != Form::Repr) {
    text(p.name);
    return;
  }
  text("Placeholder(name='");
  text(p.name);
  text("', ndim=");
  unsigned_number(p.ndim);
  write_suffixes(p.latex, p.description);
  text(")");
}

void Printer::write_element(const Element& e, Context self) {
  switch (form_) {
    case Form::Str:
      text(e.name);
      break;
    case Form::Latex:
      text(e.latex ? *e.latex : e.name);
      break;
    case Form::Repr:
      text("Element(name='");
      text(e.name);
      text("', belong_to=");
      // A set that is a subscript is written as the subscript's repr, like any other array.
      write_set(e.belong_to, self);
      write_suffixes(e.latex, e.description);
      text(")");
      break;
  }
}

void Printer::write_decision_var(const DecisionVar& v, Context self) {
  if (form_ != Form::Repr) {
    text(v.name);
    return;
  }
  text(var_kind_text(v.kind));
  text("Var(name='");
  text(v.name);
  text("', shape=[");
  children(v.shape, 0, ", ", self);
  text("]");
  // A binary variable's bounds are always 0 and 1, so its constructor takes none.
  if (v.kind != VarKind::Binary) {
    text(", lower_bound=");
    child(v.lower.value, self);
    text(", upper_bound=");
    child(v.upper.value, self);
  }
  write_suffixes(v.latex, v.description);
  text(")");
}

void Printer::write_subscript(const Subscript& s, Context self) {
  if (form_ != Form::Latex) {
    child(s.variable, self);
    text("[");
    children(s.subscripts, 0, ", ", self);
    text("]");
    return;
  }
  if (s.latex) {
    text(*s.latex);
    return;
  }
  // The subscripted object by its own rule: a placeholder or a variable by its name even when
  // it has a custom text, an element by its custom text or name.
  body(s.variable);
  text("_{");
  children(s.subscripts, 0, ", ", self);
  text("}");
}

void Printer::write_array_length(const ArrayLength& a, Context self) {
  switch (form_) {
    case Form::Str:
      text("len(");
      child(a.array, self);
      text(", ");
      unsigned_number(a.axis);
      text(")");
      break;
    case Form::Repr:
      text("ArrayLength(array=");
      child(a.array, self);
      text(", axis=");
      unsigned_number(a.axis);
      write_suffixes(a.latex, a.description);
      text(")");
      break;
    case Form::Latex:
      text("\\mathrm{len}\\left(");
      body(a.array);
      text(", ");
      unsigned_number(a.axis);
      text("\\right)");
      break;
  }
}

void Printer::write_unary(const UnaryOp& op, Context self) {
  const auto k = static_cast<size_t>(op.kind);
  text(t_.unary_open[k]);
  child(op.operand, self);
  text(t_.unary_close[k]);
}

void Printer::write_binary(const BinaryOp& op, Context self) {
  child(op.left, self);
  switch (op.kind) {
    case BinaryKind::Pow:
      text(t_.power);
      // A LaTeX exponent is set apart by its position alone, so nothing in it needs parentheses.
      child(op.right, form_ == Form::Latex ? kNeutral : self);
      text(t_.power_close);
      break;
    case BinaryKind::Mod:
      text(t_.modulo);
      child(op.right, self);
      break;
  }
}

// A subtracted term is written after " - " (or "- " when it comes first, so that the sign of a
// first term never eats text written before the addition).
void Printer::write_addition(const Terms& terms, Context self) {
  bool first = true;
  for (const Expr& term : terms) {
    if (is_subtracted(*term)) {
      text(first ? "- " : " - ");
      tasks_.push_back({Task::Op::Subtracted, {}, term.get(), 0});
    } else {
      if (!first) text(" + ");
      child(term, self);
    }
    first = false;
  }
}

// Str and LaTeX turn every visibly negative literal or leading coefficient into a subtraction;
// repr keeps its literals spelt out and rewrites only a negation, a product that starts with -1.
bool Printer::is_subtracted(const Node& term) const {
  const Number* coefficient = leading_coefficient(term);
  switch (form_) {
    case Form::Latex:
      if (latex_of(term)) return false;
      [[fallthrough]];
    case Form::Str:
      if (const auto* literal = term.get_if<NumberLit>()) return text_has_minus(literal->value);
      return coefficient && text_has_minus(*coefficient);
    case Form::Repr:
      return coefficient && is_minus_one(*coefficient);
  }
  return false;
}

// The term of a subtraction without its sign: a literal's magnitude, or a product's factors after
// its coefficient, led by the coefficient's magnitude unless that is 1.
void Printer::write_subtracted(const Node& term) {
  if (const auto* literal = term.get_if<NumberLit>()) {
    magnitude(literal->value);
    return;
  }
  const auto& op = term.as<CommutativeOp>();
  const Number& coefficient = *leading_coefficient(op);
  if (!is_minus_one(coefficient)) {
    magnitude(coefficient);
    text(t_.times);
  }
  children(op.terms, 1, t_.times, context_of(term));
}

void Printer::write_multiplication(const CommutativeOp& op, Context self) {
  const Number* coefficient = leading_coefficient(op);
  size_t from = 0;
  if (coefficient && is_minus_one(*coefficient)) {
    text("- ");
    from = 1;
  }
  children(op.terms, from, t_.times, self);
}

void Printer::write_reduction(const ReductionOp& op, Context self) {
  if (form_ == Form::Latex) return write_latex_reduction(op, self);
  text(op.kind == ReductionKind::Sum ? "sum(" : "prod(");
  if (form_ == Form::Str) {
    const Element& index = op.index->as<Element>();
    text(index.name);
    text(" in ");
    write_set(index.belong_to, self);
    if (op.condition) {
      text(" s.t. ");
      cond(op.condition);
    }
  } else {
    child(op.index, self);
    if (op.condition) {
      text(", ");
      cond(op.condition);
    }
  }
  text(", ");
  child(op.operand, self);
  text(")");
}

// \sum_{i = 0}^{N - 1}, \sum_{i \in V}, with the condition under the index in a \substack.
void Printer::write_latex_reduction(const ReductionOp& op, Context self) {
  const Element& index = op.index->as<Element>();
  text(op.kind == ReductionKind::Sum ? "\\sum_{" : "\\prod_{");
  if (op.condition) text("\\substack{");
  text(index.latex ? *index.latex : index.name);
  if (const Range* range = std::get_if<Range>(&index.belong_to)) {
    text(" = ");
    child(range->start, self);
    if (op.condition) {
      text("\\\\");
      cond(op.condition);
      text("}");
    }
    text("}^{");
    const Expr& last = built_.emplace_back(range_last(range->end));
    child(last, kNeutral);
    text("}");
  } else {
    const Expr& array = std::get<Expr>(index.belong_to);
    text(" \\in ");
    switch (array->kind()) {
      case ExprKind::Placeholder:
        text(array->as<Placeholder>().name);
        break;
      case ExprKind::Element:
        text(array->as<Element>().name);
        break;
      case ExprKind::Subscript:
      case ExprKind::NumberLit:
      case ExprKind::DecisionVar:
      case ExprKind::ArrayLength:
      case ExprKind::UnaryOp:
      case ExprKind::BinaryOp:
      case ExprKind::CommutativeOp:
      case ExprKind::ReductionOp:
        body(array);
        break;
    }
    text(op.condition ? "}}" : "}");
  }
  text(" ");
  child(op.operand, self);
}

// The set of an element in the text forms: a range, or the array's own text.
void Printer::write_set(const BelongTo& set, Context self) {
  if (const Range* r = std::get_if<Range>(&set)) {
    text(form_ == Form::Repr ? "(" : "[");
    nested_child(r->start);
    text(form_ == Form::Repr ? ", " : "..");
    nested_child(r->end);
    text(")");
  } else {
    child(std::get<Expr>(set), self);
  }
}

void Printer::write_condition(const CondNode& node) {
  const Context self = context_of(node);
  if (const auto* c = node.get_if<ComparisonOp>()) {
    child(c->left, self);
    text(t_.comparison[static_cast<size_t>(c->kind)]);
    child(c->right, self);
    return;
  }
  const auto& l = node.as<LogicalOp>();
  bool first = true;
  for (const Cond& term : l.terms) {
    if (!first) text(t_.logical[static_cast<size_t>(l.kind)]);
    cond(term);
    first = false;
  }
}

// The strings go in as they are, without escaping, so a quote in them shows as written.
void Printer::write_suffixes(const OptString& latex, const OptString& description) {
  if (latex) {
    text(", latex='");
    text(*latex);
    text("'");
  }
  if (description) {
    text(", description='");
    text(*description);
    text("'");
  }
}

}  // namespace

Expr range_last(const Expr& end) {
  if (auto last = sub(end, int_expr(1))) return std::move(last).value();
  // Only a range end at the depth limit could fail here, and elements keep theirs below it.
  return end;
}

void append(std::string& out, const Expr& expr, Form form) { Printer(out, form).root(expr); }

void append(std::string& out, const Cond& cond, Form form) { Printer(out, form).root(cond); }

void append_nested(std::string& out, const Expr& expr, Form form) {
  Printer(out, form).nested(expr);
}

void append_range(std::string& out, const Range& range, Form form) {
  Printer(out, form).range(range);
}

void append_comparison(std::string& out, ComparisonKind kind, const Expr& left, const Expr& right,
                       Form form) {
  Printer(out, form).root_comparison(kind, left, right);
}

std::string print(const Expr& expr, Form form) {
  std::string out;
  append(out, expr, form);
  return out;
}

std::string print(const Cond& cond, Form form) {
  std::string out;
  append(out, cond, form);
  return out;
}

std::string print_nested(const Expr& expr, Form form) {
  std::string out;
  append_nested(out, expr, form);
  return out;
}

std::string print_range(const Range& range, Form form) {
  std::string out;
  append_range(out, range, form);
  return out;
}

}  // namespace korvex
