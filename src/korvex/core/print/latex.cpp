/*
 * Builds the LaTeX texts for notebooks. Expressions and conditions go through the printer's Latex
 * form. A constraint or penalty term becomes one four-column array row: an empty cell, the escaped
 * name, the formula and the forall quantifiers. A problem stacks a header, the objective, the
 * constraint and penalty rows, and a "where" block. VarCollector fills that block from the
 * objective, both sides of each constraint and each penalty expression, grouping variables by kind
 * and sorting them by dimension count and name.
 */
#include "korvex/core/print/latex.hpp"

#include <array>
#include <charconv>
#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "korvex/core/print/printer.hpp"

namespace korvex {
namespace {

// 24 bytes hold the 20 digits of the largest 64-bit value.
void append_unsigned(std::string& out, uint64_t value) {
  char buffer[24];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, written.ptr);
}

// The set of a forall entry's element: a range as the list of its first and last members, an
// array by its custom text or its own form.
void append_forall_set(std::string& out, const Element& element) {
  // A range is shown by its first and last members, and the last is end - 1 through range_last, so
  // a literal end 10 shows as 9.
  if (const Range* range = std::get_if<Range>(&element.belong_to)) {
    out += "\\left\\{";
    append_nested(out, range->start, Form::Latex);
    out += ",\\ldots,";
    append_nested(out, range_last(range->end), Form::Latex);
    out += "\\right\\}";
    return;
  }
  append_nested(out, std::get<Expr>(element.belong_to), Form::Latex);
}

// The quantifiers are separated by single spaces. A conditioned entry becomes "\forall i \in \{ i
// \in S \mid cond \}", with the element's custom text or name as i.
void append_forall(std::string& out, const ForallList& forall) {
  bool first = true;
  for (const ForallItem& item : forall) {
    if (!first) out += ' ';
    first = false;
    const Element& element = item.element->as<Element>();
    std::string_view symbol =
        element.latex ? std::string_view(*element.latex) : element.name.view();
    out += "\\forall ";
    out += symbol;
    if (!item.condition) {
      out += " \\in ";
      append_forall_set(out, element);
      continue;
    }
    out += " \\in \\left\\{";
    out += symbol;
    out += " \\in ";
    append_forall_set(out, element);
    out += " \\mid ";
    append(out, item.condition, Form::Latex);
    out += " \\right\\}";
  }
}

// The leading " & " leaves the first column empty. Together with close_row, this makes four cells
// that end in a row break.
void open_row(std::string& out, const std::string& name) {
  out += " & \\text{";
  append_latex_escaped(out, name);
  out += "} & \\displaystyle ";
}

void close_row(std::string& out, const ForallList& forall) {
  out += " & ";
  append_forall(out, forall);
  out += " \\\\";
}

void append_row(std::string& out, const Constraint& c) {
  open_row(out, c.name);
  append_comparison(out, comparison_kind(c.sense), c.left, c.right, Form::Latex);
  close_row(out, c.forall);
}

void append_row(std::string& out, const CustomPenaltyTerm& t) {
  open_row(out, t.name);
  append_nested(out, t.expression, Form::Latex);
  close_row(out, t.forall);
}

// blocks and kKindWords are indexed by static_cast<size_t>(kind), so each needs one slot per
// VarKind value, in enum order.
constexpr size_t kVarKinds = 5;

// The decision variables of a problem, one block per kind, each listing a variable once by
// (number of dimensions, name) in that order: the first occurrence met is the one shown.
using VarBlocks =
    std::array<std::map<std::pair<uint64_t, std::string>, const DecisionVar*>, kVarKinds>;

// Collects the decision variables below the roots it is given. Values share subtrees, so every
// node is entered once: the walk costs the number of distinct nodes, not the size of the tree
// they spell. The pending nodes are kept on a heap stack, whatever the depth.
class VarCollector {
 public:
  // Only a reference is held, so blocks must outlive the collector.
  explicit VarCollector(VarBlocks& blocks) : blocks_(blocks) {}

  // seen_ persists across calls, so a node shared by several roots is entered only for the first
  // root that reaches it.
  void collect(const Expr& root) {
    push(root.get());
    while (!pending_.empty()) {
      const Pending next = pending_.back();
      pending_.pop_back();
      if (next.is_cond) {
        visit(*static_cast<const CondNode*>(next.node));
      } else {
        visit(*static_cast<const Node*>(next.node));
      }
    }
  }

 private:
  // Node and CondNode are distinct types, so the flag tells collect which visit to cast back to.
  struct Pending {
    const void* node;
    bool is_cond;
  };

  // Expression children are pushed without a null check. Condition children may be null, since a
  // reduction's condition is optional.
  void push(const Node* node) {
    if (seen_.insert(node).second) pending_.push_back({node, false});
  }
  void push(const CondNode* node) {
    if (node != nullptr && seen_.insert(node).second) pending_.push_back({node, true});
  }
  // Children go on in reverse so that they come off in their stored order.
  template <class List>
  void push_all(const List& list) {
    // The countdown with i-- > 0 also handles an empty list without underflow.
    for (size_t i = list.size(); i-- > 0;) push(list[i].get());
  }

  void visit(const Node& node) {
    switch (node.kind()) {
      case ExprKind::DecisionVar: {
        const auto& v = node.as<DecisionVar>();
        // emplace leaves an existing key alone, so the first variable met under a given (dimension
        // count, name) stays in the block.
        blocks_[static_cast<size_t>(v.kind)].emplace(std::make_pair(v.shape.size(), v.name), &v);
        return;
      }
      case ExprKind::Subscript: {
        const auto& s = node.as<Subscript>();
        push_all(s.subscripts);
        push(s.variable.get());
        return;
      }
      case ExprKind::UnaryOp:
        push(node.as<UnaryOp>().operand.get());
        return;
      case ExprKind::BinaryOp:
        push(node.as<BinaryOp>().right.get());
        push(node.as<BinaryOp>().left.get());
        return;
      case ExprKind::CommutativeOp:
        push_all(node.as<CommutativeOp>().terms);
        return;
      case ExprKind::ReductionOp: {
        const auto& r = node.as<ReductionOp>();
        // The condition is pushed last, so it is searched before the operand.
        push(r.operand.get());
        push(r.condition.get());
        return;
      }
      // Not searched: what an array length measures, the sets of placeholders and elements.
      case ExprKind::NumberLit:
      case ExprKind::Placeholder:
      case ExprKind::Element:
      case ExprKind::ArrayLength:
        return;
    }
  }

  void visit(const CondNode& node) {
    if (const auto* c = node.get_if<ComparisonOp>()) {
      push(c->right.get());
      push(c->left.get());
      return;
    }
    push_all(node.as<LogicalOp>().terms);
  }

  VarBlocks& blocks_;
  std::unordered_set<const void*> seen_;
  std::vector<Pending> pending_;
};

constexpr std::string_view kKindWords[kVarKinds] = {"binary", "integer", "continuous",
                                                    "semi-integer", "semi-continuous"};

// A placeholder bound is written by its bare name. Any other bound goes through the Latex root
// entry, which uses its custom text if it has one.
void append_bound(std::string& out, const Bound& bound) {
  if (bound.kind == Bound::Kind::Placeholder) {
    out += bound.value->as<Placeholder>().name;
  } else {
    append(out, bound.value, Form::Latex);
  }
}

void append_var_row(std::string& out, const DecisionVar& v) {
  out += "& ";
  out += v.name;
  out += " & ";
  append_unsigned(out, v.shape.size());
  out += "\\text{-dim ";
  out += kKindWords[static_cast<size_t>(v.kind)];
  out += " variable}";
  if (v.description) {
    // Escaped like a name: a description is prose, and a bare % or & in it would cut the row.
    out += "& \\text{";
    append_latex_escaped(out, *v.description);
    out += '}';
  }
  // A binary variable's row has no bound lines. Other kinds add two extra rows for the lower and
  // upper bounds in the third column.
  if (v.kind != VarKind::Binary) {
    out += "\\\\ & & \\text{lower bound: }";
    append_bound(out, v.lower);
    out += " & \\\\ & & \\text{upper bound: }";
    append_bound(out, v.upper);
    out += " & ";
  }
  out += "\\\\";
}

std::string in_array(std::string row) { return "\\begin{array}{cccc}\n" + row + "\n\\end{array}"; }

}  // namespace

// Backslash, caret and tilde become text commands, because a backslash before them would make a
// line break or an accent.
void append_latex_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '#':
      case '$':
      case '%':
      case '&':
      case '_':
      case '{':
      case '}':
        out += '\\';
        out += c;
        break;
      case '\\':
        out += "\\textbackslash{}";
        break;
      case '^':
        out += "\\textasciicircum{}";
        break;
      case '~':
        out += "\\textasciitilde{}";
        break;
      default:
        out += c;
        break;
    }
  }
}

std::string latex_repr(const Expr& expr) {
  // A number literal is returned without the $$ display wrapper.
  if (expr->kind() == ExprKind::NumberLit) return print(expr, Form::Latex);
  std::string out = "$$\\displaystyle ";
  append(out, expr, Form::Latex);
  out += "$$";
  return out;
}

std::string latex_repr(const Cond& cond) {
  std::string out = "$$\\displaystyle ";
  append(out, cond, Form::Latex);
  out += "$$";
  return out;
}

std::string latex_repr(const Constraint& constraint) {
  std::string row;
  append_row(row, constraint);
  return in_array(std::move(row));
}

std::string latex_repr(const CustomPenaltyTerm& term) {
  std::string row;
  append_row(row, term);
  return in_array(std::move(row));
}

std::string latex_repr(const Problem& p) {
  std::string out = "\\begin{array}{cccc}\n\\text{Problem:} & \\text{";
  append_latex_escaped(out, p.name);
  out += "} & & \\\\\n& & ";
  out += p.sense == ProblemSense::Minimize ? "\\min" : "\\max";
  out += " \\quad \\displaystyle ";
  append_nested(out, p.objective, Form::Latex);
  out += " & \\\\\n";

  if (!p.constraints.empty()) {
    out += "\\text{s.t.} & & & \\\\";
    // Rows follow the container's iteration order. Each section's heading appears only when the
    // section has entries, but its newline is always written.
    for (const auto& [name, constraint] : p.constraints) append_row(out, *constraint);
  }
  out += '\n';
  if (!p.custom_penalty_terms.empty()) {
    out += "\\text{penalty terms} & & & \\\\";
    for (const auto& [name, term] : p.custom_penalty_terms) append_row(out, *term);
  }
  out += '\n';

  // Variables are collected after all rows are written, from the same expressions that the rows
  // show.
  VarBlocks blocks;
  VarCollector collector(blocks);
  collector.collect(p.objective);
  for (const auto& [name, constraint] : p.constraints) {
    collector.collect(constraint->left);
    collector.collect(constraint->right);
  }
  for (const auto& [name, term] : p.custom_penalty_terms) collector.collect(term->expression);
  bool any = false;
  for (const auto& block : blocks) any = any || !block.empty();
  if (any) out += "\\text{{where}} & & & \\\\";
  out += '\n';
  // Every kind's block ends with a newline, even when the block is empty.
  for (const auto& block : blocks) {
    for (const auto& [key, var] : block) append_var_row(out, *var);
    out += '\n';
  }
  out += "\\end{array}";
  return out;
}

}  // namespace korvex
