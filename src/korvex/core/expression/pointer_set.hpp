// A set of node addresses (or pairs of them) for the walks that must enter a shared node once.
// Open addressing with linear probing in one flat array: a walk over a million-term sum inserts
// a million addresses, and a node-based hash set spent most of that walk in malloc and free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace korvex {

template <class Key>
struct PointerKeyTraits;

template <>
struct PointerKeyTraits<const void*> {
  static size_t hash(const void* p) {
    uint64_t x = reinterpret_cast<uintptr_t>(p);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<size_t>(x);
  }
  static bool empty(const void* p) { return p == nullptr; }
};

template <>
struct PointerKeyTraits<std::pair<const void*, const void*>> {
  static size_t hash(const std::pair<const void*, const void*>& p) {
    uint64_t x = reinterpret_cast<uintptr_t>(p.first) * 0x9e3779b97f4a7c15ULL ^
                 reinterpret_cast<uintptr_t>(p.second);
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return static_cast<size_t>(x);
  }
  static bool empty(const std::pair<const void*, const void*>& p) { return p.first == nullptr; }
};

// Keys are never null (the empty slot is the null key).
template <class Key>
class FlatPointerSet {
 public:
  // True when `key` was not in the set yet.
  bool insert(const Key& key) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    size_t mask = slots_.size() - 1;
    for (size_t i = Traits::hash(key) & mask;; i = (i + 1) & mask) {
      if (Traits::empty(slots_[i])) {
        slots_[i] = key;
        ++size_;
        return true;
      }
      if (slots_[i] == key) return false;
    }
  }
  bool contains(const Key& key) const {
    if (size_ == 0) return false;
    size_t mask = slots_.size() - 1;
    for (size_t i = Traits::hash(key) & mask;; i = (i + 1) & mask) {
      if (Traits::empty(slots_[i])) return false;
      if (slots_[i] == key) return true;
    }
  }
  void clear() {
    slots_.clear();
    size_ = 0;
  }
  size_t size() const { return size_; }

 private:
  using Traits = PointerKeyTraits<Key>;

  void grow() {
    std::vector<Key> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Key{});
    size_ = 0;
    for (const Key& k : old) {
      if (!Traits::empty(k)) insert(k);
    }
  }

  std::vector<Key> slots_;
  size_t size_ = 0;
};

using PointerSet = FlatPointerSet<const void*>;
using PointerPairSet = FlatPointerSet<std::pair<const void*, const void*>>;

}  // namespace korvex
