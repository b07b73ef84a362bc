/*
 * Runs the printer on an explicit task stack instead of recursion, so nesting depth costs heap,
 * not call stack. run pops tasks until none are left, and step performs each one: it appends text,
 * numbers or magnitudes, or expands a node, condition or subtracted term. expand writes a node by
 * its kind's rule and adds parentheses when wraps judges the node's own context against its
 * parent's. The free functions each build a Printer over the caller's string and call one of its
 * entries.
 */
#include "korvex/core/print/printer.hpp"

#include <charconv>

#include "korvex/core/expression/arithmetic.hpp"
#include "korvex/core/print/walk.hpp"

namespace korvex {
namespace syntax {

void Printer::run() {
  while (!tasks_.empty()) {
    // The task is copied before pop_back, since a reference would dangle.
    const Task task = tasks_.back();
    tasks_.pop_back();
    step(task);
  }
}

void Printer::step(const Task& task) {
  switch (task.op) {
    case Task::Op::Text:
      // A text task holds a pointer and a length in value, so the characters must stay alive until
      // run ends.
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
      // Child honours a custom text and may add parentheses. Body writes the node by its own rule,
      // with neither.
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
  // A root or body is never parenthesised. Only a child whose context wraps inside its parent's
  // is.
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
          // Min and max differ only in their opening token and share the closing one.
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

}  // namespace syntax

using syntax::Printer;

Expr range_last(const Expr& end) {
  // sub can fail; in that case the end itself is returned unchanged.
  if (auto last = sub(end, int_expr(1))) return std::move(last).value();
  // Only a range end at the depth limit could fail here, and elements keep theirs below it.
  return end;
}

// Each entry writes into out through a fresh Printer. The entries differ only in the Printer
// method they call (root, nested, range or root_comparison).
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
