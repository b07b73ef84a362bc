// The LaTeX texts that notebooks show (`_repr_latex_`): expressions and conditions in display
// math, constraints and custom penalty terms as one array row, a problem as the whole array.
#pragma once

#include <string>
#include <string_view>

#include "korvex/core/expression/expression.hpp"
#include "korvex/core/model/model.hpp"

namespace korvex {

// A number literal's LaTeX form alone; any other expression as
// "$$\displaystyle " + (its custom text, or its LaTeX form) + "$$".
std::string latex_repr(const Expr& expr);
std::string latex_repr(const Cond& cond);
std::string latex_repr(const Constraint& constraint);
std::string latex_repr(const CustomPenaltyTerm& term);
std::string latex_repr(const Problem& problem);

// `text` as it reads inside \text{...}: the characters that LaTeX gives a meaning there are
// escaped, every other character is copied.
void append_latex_escaped(std::string& out, std::string_view text);

}  // namespace korvex
