// The walk of the printer: its steps and the class that runs them. Internal to the printer; the
// entry points are in printer.hpp.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/core/print/number_text.hpp"
#include "korvex/core/print/syntax.hpp"

namespace korvex::syntax {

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
  Printer(std::string& out, Form form) : out_(out), form_(form), t_(syntax::tokens(form)) {}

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
    const Context self = context_of(Category::Comparison, kind);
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
    const OptString* latex = korvex::latex_of(node);
    return latex != nullptr && latex->has_value() ? latex : nullptr;
  }

  bool wraps(Context parent, Context child) const {
    if (t_.unary_encloses && parent.category == Category::Unary) return false;
    return syntax::parenthesised(parent, child);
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

}  // namespace korvex::syntax
