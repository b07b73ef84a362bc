// The node table's parts: the hash of a node message, a map keyed by node address, and the
// normalised term lists of sums and products that hold a term with its own LaTeX text.
#pragma once

#include <cstdint>
#include <vector>

#include "korvex/core/expression/expression.hpp"
#include "korvex/core/protobuf/messages.hpp"

namespace korvex::table {

// A hash over the node's member and every field, consistent with ExprNode's ==.
uint64_t node_hash(const pb::ExprNode& node);

// splitmix64's finaliser: every input bit reaches the low bits that pick a slot.
inline uint64_t finalise(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// The position written for each node object: open addressing keyed by address, at most half full.
class PointerMap {
 public:
  const uint64_t* find(const void* key) const {
    if (keys_.empty()) return nullptr;
    size_t mask = keys_.size() - 1;
    for (size_t i = slot(key, mask); keys_[i] != nullptr; i = (i + 1) & mask) {
      if (keys_[i] == key) return &values_[i];
    }
    return nullptr;
  }
  void insert(const void* key, uint64_t value) {
    if (2 * (size_ + 1) > keys_.size()) grow();
    size_t mask = keys_.size() - 1;
    size_t i = slot(key, mask);
    while (keys_[i] != nullptr) i = (i + 1) & mask;
    keys_[i] = key;
    values_[i] = value;
    ++size_;
  }

 private:
  static size_t slot(const void* key, size_t mask) {
    return finalise(reinterpret_cast<uintptr_t>(key)) & mask;
  }
  void grow() {
    std::vector<const void*> keys(keys_.empty() ? 64 : 2 * keys_.size(), nullptr);
    std::vector<uint64_t> values(keys.size());
    size_t mask = keys.size() - 1;
    for (size_t k = 0; k < keys_.size(); ++k) {
      if (keys_[k] == nullptr) continue;
      size_t i = slot(keys_[k], mask);
      while (keys[i] != nullptr) i = (i + 1) & mask;
      keys[i] = keys_[k];
      values[i] = values_[k];
    }
    keys_.swap(keys);
    values_.swap(values);
  }

  std::vector<const void*> keys_;
  std::vector<uint64_t> values_;
  size_t size_ = 0;
};

// A term that carries a LaTeX text of its own; literals and subscripts never count.
bool has_own_latex(const Expr& e);

// `e` as a commutative operation of `kind`, or null.
const CommutativeOp* commutative(const Expr& e, CommutativeKind kind);

// The terms of an addition written out flat: nested additions opened, literals gathered into one
// trailing constant, zero constants dropped.
std::vector<Expr> normalise_sum(const Terms& terms);

// The terms of a product written out flat: adjacent powers of one base merged, nested products
// opened with their leading literal moved to the front.
Result<void> normalise_product(const Terms& terms, std::vector<Expr>& out);

}  // namespace korvex::table
