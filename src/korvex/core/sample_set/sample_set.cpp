/*
 * Implements the feasibility test, selection of samples by index, the lowest-objective filter and
 * the concatenation merges over Records and Evaluations. select works out the largest index once,
 * and whether the indices are exactly 0..n-1. select_record and select_evaluation then check every
 * list against that largest index: they reuse the source part when it is kept whole and build a
 * gathered copy otherwise. lowest_indices builds on feasible_indices. The merges append one part
 * onto an accumulator, and records merge only sparse into sparse.
 */
#include "korvex/core/sample_set/sample_set.hpp"

#include <cmath>
#include <limits>

namespace korvex::sample_set {

Result<std::vector<size_t>> feasible_indices(const Evaluation& evaluation, Tolerance tolerance,
                                             bool feasible) {
  const auto& rows = evaluation.constraint_violations;
  const size_t n = rows.size();
  // The sample count m comes from the first violation list in name order, and every other list
  // must match it.
  const size_t m = n == 0 ? 0 : rows.begin()->second.size();
  size_t total_values = 0;
  bool mismatch = false;
  for (const auto& [name, list] : rows) {
    total_values += list.size();
    mismatch |= list.size() != m;
  }
  if (mismatch) {
    // Picks the message by total length: with n = 2, m = 3 and lists of 3 and 2 values, 5 < 6
    // gives OutOfBounds; lists of 3 and 4 give 7 and IncompatibleShape.
    if (total_values < n * m) {
      return fail(ErrorKind::Value, "ShapeError/OutOfBounds: out of bounds indexing");
    }
    return fail(ErrorKind::Value, "ShapeError/IncompatibleShape: incompatible shapes");
  }
  // Per-sample sum over every constraint. With no constraints, m is 0 and the result is empty.
  std::vector<double> totals(m, 0.0);
  for (const auto& [name, list] : rows) {
    const double* values = list.data();
    for (size_t s = 0; s < m; ++s) totals[s] += values[s];
  }
  std::vector<size_t> indices;
  indices.reserve(m);
  for (size_t s = 0; s < m; ++s) {
    double t = totals[s];
    // A NaN total compares false. An infinite one would pass whenever rtol > 0 (inf <= inf), yet
    // an infinite violation is never satisfied, so only finite totals can be feasible.
    bool ok =
        std::isfinite(t) && std::fabs(0.0 - t) <= tolerance.atol + tolerance.rtol * std::fabs(t);
    if (ok == feasible) indices.push_back(s);
  }
  return indices;
}

namespace {

// Whether every selected index lies in `list`; an empty list stays empty and always fits.
template <class List>
bool fits(const List& list, const std::vector<size_t>& indices, size_t max_index) {
  // max_index is the largest of `indices`, worked out once by select; fitting it means every index
  // fits.
  return list.empty() || indices.empty() || max_index < list.size();
}

// Whether taking `indices` from `list` gives `list` itself.
template <class List>
bool keeps_whole(const List& list, const std::vector<size_t>& indices) {
  // Used together with the identity test, so equal sizes mean the indices are exactly 0..n-1 over
  // this list.
  return list.empty() || list.size() == indices.size();
}

template <class T>
std::vector<T> take(const std::vector<T>& list, const std::vector<size_t>& indices) {
  std::vector<T> out;
  // An empty list stays empty whatever the indices are, which matches fits and keeps_whole.
  if (list.empty()) return out;
  out.reserve(indices.size());
  for (size_t i : indices) out.push_back(list[i]);
  return out;
}

// Dense and sparse samples gather themselves; an empty one gives an empty result rather than being
// indexed.
DenseSamples take(const DenseSamples& samples, const std::vector<size_t>& indices) {
  if (samples.empty()) return DenseSamples{};
  return samples.gather(indices);
}

SparseSamples take(const SparseSamples& samples, const std::vector<size_t>& indices) {
  if (samples.empty()) return SparseSamples{};
  return samples.gather(indices);
}

template <class Map, class F>
bool all_lists(const Map& map, F&& test) {
  for (const auto& [name, list] : map) {
    if (!test(list)) return false;
  }
  return true;
}

template <class Map>
Map take_map(const Map& map, const std::vector<size_t>& indices) {
  Map out;
  for (const auto& [name, list] : map) out.emplace_hint(out.end(), name, take(list, indices));
  return out;
}

bool is_identity(const std::vector<size_t>& indices) {
  for (size_t i = 0; i < indices.size(); ++i) {
    if (indices[i] != i) return false;
  }
  return true;
}

// A list that is too short replaces the whole record with a default one, dropping every variable
// and count. A record kept whole is returned as the same pointer, without copying.
Shared<Record> select_record(const Shared<Record>& source, const std::vector<size_t>& indices,
                             size_t max_index, bool identity) {
  const Record& record = *source;
  auto within = [&](const auto& list) { return fits(list, indices, max_index); };
  if (!within(record.num_occurrences)) return share(Record{});
  bool ok = std::visit([&](const auto& map) { return all_lists(map, within); }, record.solution);
  if (!ok) return share(Record{});
  auto whole = [&](const auto& list) { return keeps_whole(list, indices); };
  if (identity && whole(record.num_occurrences) &&
      std::visit([&](const auto& map) { return all_lists(map, whole); }, record.solution)) {
    return source;
  }
  Record out;
  // The new solution keeps the source's kind, dense or sparse.
  std::visit([&](const auto& map) { out.solution = take_map(map, indices); }, record.solution);
  out.num_occurrences = take(record.num_occurrences, indices);
  return share(std::move(out));
}

Shared<Evaluation> select_evaluation(const Shared<Evaluation>& shared,
                                     const std::vector<size_t>& indices, size_t max_index,
                                     bool identity) {
  const Evaluation& source = *shared;
  auto within = [&](const auto& list) { return fits(list, indices, max_index); };
  if (!within(source.energy) || !within(source.objective) || !within(source.constraint_values) ||
      !all_lists(source.constraint_violations, within) || !all_lists(source.penalty, within)) {
    return share(Evaluation{});
  }
  auto whole = [&](const auto& list) { return keeps_whole(list, indices); };
  if (identity && whole(source.energy) && whole(source.objective) &&
      whole(source.constraint_values) && all_lists(source.constraint_violations, whole) &&
      all_lists(source.penalty, whole)) {
    return shared;
  }
  Evaluation out;
  out.energy = take(source.energy, indices);
  out.objective = take(source.objective, indices);
  out.constraint_violations = take_map(source.constraint_violations, indices);
  // constraint_forall is not per sample, so it is copied whole.
  out.constraint_forall = source.constraint_forall;
  out.constraint_values = take(source.constraint_values, indices);
  out.penalty = take_map(source.penalty, indices);
  return share(std::move(out));
}

}  // namespace

SampleSet select(const SampleSet& source, const std::vector<size_t>& indices) {
  size_t max_index = 0;
  // With no indices, max_index stays 0; fits then passes on indices.empty() alone.
  for (size_t i : indices) max_index = i > max_index ? i : max_index;
  // No indices counts as the identity, but keeps_whole then holds only for empty lists, so a
  // non-empty part still gets copied, empty.
  bool identity = is_identity(indices);
  return SampleSet{select_record(source.record, indices, max_index, identity),
                   select_evaluation(source.evaluation, indices, max_index, identity),
                   source.measuring_time};
}

Result<std::vector<size_t>> lowest_indices(const Evaluation& evaluation, Tolerance tolerance) {
  // Refused before the feasibility test, which would otherwise return no samples.
  if (evaluation.constraint_violations.empty()) {
    return fail(ErrorKind::Value, "constraint violation is empty");
  }
  KX_TRY_ASSIGN(feasible, feasible_indices(evaluation, tolerance, true));
  const auto& objective = evaluation.objective;
  // Starts at infinity and compares with <, so NaN objectives never become the lowest. If every
  // feasible objective is NaN, the second pass keeps none.
  double lowest = std::numeric_limits<double>::infinity();
  for (size_t s : feasible) {
    // A feasible sample without an objective cannot be ranked; saying so beats guessing.
    if (s >= objective.size()) {
      return fail(ErrorKind::Value, "the objective has no value for the feasible sample " +
                                        std::to_string(s) + " (it holds " +
                                        std::to_string(objective.size()) + " values)");
    }
    if (objective[s] < lowest) lowest = objective[s];
  }
  std::vector<size_t> out;
  for (size_t s : feasible) {
    // Every sample that ties for the lowest value is kept, in ascending order.
    if (objective[s] == lowest) out.push_back(s);
  }
  return out;
}

Result<void> merge_record(Record& into, const Record& next) {
  // A dense accumulator is refused whatever `next` holds; the message names both kinds.
  if (is_dense(into)) {
    return fail(ErrorKind::Value,
                is_dense(next) ? "Failed to extend the dense solution with the dense solution."
                               : "Failed to extend the dense solution with the sparse solution.");
  }
  if (is_dense(next)) {
    return fail(ErrorKind::Value, "Failed to extend the sparse solution with the dense solution.");
  }
  auto& target = std::get<SparseMap>(into.solution);
  for (const auto& [name, samples] : std::get<SparseMap>(next.solution)) {
    // Names found only in `next` start as empty samples and are extended; names found only in
    // `into` are left as they are.
    target[name].extend(samples);
  }
  into.num_occurrences.insert(into.num_occurrences.end(), next.num_occurrences.begin(),
                              next.num_occurrences.end());
  return {};
}

void merge_evaluation(Evaluation& into, const Evaluation& next) {
  auto extend = [](auto& list, const auto& more) {
    list.insert(list.end(), more.begin(), more.end());
  };
  extend(into.energy, next.energy);
  extend(into.objective, next.objective);
  extend(into.constraint_values, next.constraint_values);
  for (const auto& [name, list] : next.constraint_violations) {
    // As with the record, missing names are created by operator[] and then extended.
    extend(into.constraint_violations[name], list);
  }
  for (const auto& [name, list] : next.penalty) extend(into.penalty[name], list);
  // Overwritten rather than combined, so the last merged evaluation decides.
  into.constraint_forall = next.constraint_forall;
}

}  // namespace korvex::sample_set
