// Samples of a solve: per decision-variable name, one value per sample, dense or sparse.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "korvex/core/error.hpp"
#include "korvex/core/sample_set/dense_samples.hpp"
#include "korvex/core/sample_set/ndarray.hpp"
#include "korvex/core/sample_set/sparse_samples.hpp"

namespace korvex::sample_set {

// std::map over std::string orders keys byte by byte (char_traits compares as unsigned char),
// which is the UTF-8 byte order every output lists names in.
using SparseMap = std::map<std::string, SparseSamples>;
using DenseMap = std::map<std::string, DenseSamples>;
// Sparse comes first: it is the default, and the order shows in the JSON reader's messages.
using Solution = std::variant<SparseMap, DenseMap>;

struct Record {
  Solution solution;
  std::vector<uint64_t> num_occurrences;

  bool operator==(const Record&) const = default;
};

inline bool is_dense(const Record& record) { return record.solution.index() == 1; }

// Expands one sparse sample onto the end of `into`; fails on coordinates that do not fit the
// shape (and then leaves a partial sample behind: the caller drops the whole block).
Result<void> expand_coo(const CooView& coo, DenseSamples& into);

Result<Record> to_dense(const Record& record);
Record to_sparse(const Record& record);

std::string record_text(const Record& record);

}  // namespace korvex::sample_set
