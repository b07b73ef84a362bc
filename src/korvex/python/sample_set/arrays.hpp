// NumPy arrays to and from the dense sample blocks: each array is copied straight into (or out
// of) its place in the block, with no intermediate per-sample buffer.
#pragma once

#include "korvex/core/sample_set/dense_samples.hpp"
#include "korvex/python/host/error.hpp"
#include "korvex/python/host/numpy.hpp"

namespace korvex::py::sample_set_binding {

using namespace ::korvex::sample_set;

// Appends the float64 array `object` (any memory layout; it must pass is_float64_array) to
// `into` as one sample.
void append_float64(PyObject* object, DenseSamples& into);

// A new C-ordered float64 array holding a copy of `array`.
Result<Ref> new_float64(ArrayView array);

// The samples of a block with one shape as arrays that view the rows of one new copy of the whole
// block (one allocation and one copy, where an array per sample would fault in its own memory).
// Each array is still independent of the record; they keep the shared copy alive together. Used
// for DataFrame cells, which live together anyway. `cells` receives size() new references.
Result<void> uniform_rows(const DenseSamples& samples, PyObject** cells);

}  // namespace korvex::py::sample_set_binding
