// The polynomial degree of an expression in its decision variables.
#pragma once

#include "korvex/core/expression/expression.hpp"

namespace korvex {

// What one walk over an expression leaves behind: the largest degree met anywhere in it (minus
// infinity for an addition without terms) and whether the degree depends on instance data.
struct Degree {
  double maximum;
  bool dynamic;

  bool is_linear() const { return !dynamic && maximum == 1.0; }
  bool is_quadratic() const { return !dynamic && maximum == 2.0; }
  bool is_higher_order() const { return !dynamic && maximum > 2.0; }
};

// One walk; a subtree held in several places is walked once.
Degree degree_of(const Expr& expr);

}  // namespace korvex
