// The text of each node kind in each form, as steps of the printer's walk.
#include <cmath>
#include <variant>

#include "korvex/core/print/walk.hpp"

namespace korvex::syntax {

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
    if (op.condition) {
      text("\\\\");
      cond(op.condition);
      text("}");
    }
    text("}");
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

}  // namespace korvex::syntax
