// The sample-set operations that need no Python: the feasibility test, selection of samples by
// index, the lowest-objective filter and the merges of concatenation. The metadata dict lives
// in the binding, which shares it between results.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "korvex/core/error.hpp"
#include "korvex/core/sample_set/evaluation.hpp"
#include "korvex/core/sample_set/record.hpp"
#include "korvex/core/sample_set/timing.hpp"

namespace korvex::sample_set {

// Records and evaluations are large and never change once built, so sample sets, the objects
// read from them and the results of operations that keep them whole share one copy. Whoever
// changes a value replaces its own pointer (see writable()).
template <class T>
using Shared = std::shared_ptr<const T>;

// Values are made as non-const objects (so that writable() may change one it alone holds) and
// seen through pointers to const everywhere else.
template <class T>
Shared<T> share(T value) {
  return std::make_shared<T>(std::move(value));
}

// The value behind `pointer` for changing it: `pointer` is first given a copy of its own unless
// nothing else holds it.
template <class T>
T& writable(Shared<T>& pointer) {
  if (pointer.use_count() != 1) pointer = std::make_shared<T>(*pointer);
  // Every Shared<T> value is made by share() or the line above as a non-const T, and only this
  // holder can see it now.
  return const_cast<T&>(*pointer);
}

struct SampleSet {
  Shared<Record> record = share(Record{});
  Shared<Evaluation> evaluation = share(Evaluation{});
  MeasuringTime measuring_time;

  bool operator==(const SampleSet& other) const {
    return *record == *other.record && *evaluation == *other.evaluation &&
           measuring_time == other.measuring_time;
  }
};

struct Tolerance {
  double rtol = 1e-5;
  double atol = 1e-8;
};

// Indices of the samples whose summed violation is (in)feasible, ascending. Fails when the
// violation lists differ in length.
Result<std::vector<size_t>> feasible_indices(const Evaluation& evaluation, Tolerance tolerance,
                                             bool feasible);

// The samples at `indices`, in that order. A list that has entries but not a selected index makes
// its whole part (record or evaluation) the default one; a list empty for every sample stays
// empty rather than counting as too short. A part that `indices` keeps whole (0, 1, ..., n - 1
// over lists of n entries) is shared, not copied.
SampleSet select(const SampleSet& source, const std::vector<size_t>& indices);

// The feasible samples whose objective equals the lowest feasible objective (NaN never wins).
Result<std::vector<size_t>> lowest_indices(const Evaluation& evaluation, Tolerance tolerance);

// Appends `next` to the accumulator `into`, as concatenation does.
Result<void> merge_record(Record& into, const Record& next);
void merge_evaluation(Evaluation& into, const Evaluation& next);

}  // namespace korvex::sample_set
