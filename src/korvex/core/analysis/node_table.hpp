// The memo of the analysis walks: a table keyed by node address. The walks touch every distinct
// node once and look each up at least once, so the table is one flat array with linear probing
// (no allocation per entry, one cache line per lookup in the common case) rather than a
// node-based hash map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace korvex {

template <class V>
class NodeTable {
 public:
  // The value kept for `key`, or null. Valid until the next insertion.
  V* find(const void* key) {
    if (slots_.empty()) return nullptr;
    for (size_t i = home(key);; i = (i + 1) & mask()) {
      if (slots_[i].key == key) return &slots_[i].value;
      if (slots_[i].key == nullptr) return nullptr;
    }
  }

  // The value kept for `key`, inserted value-initialised when absent (the bool says so). Valid
  // until the next insertion.
  std::pair<V*, bool> try_emplace(const void* key) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    for (size_t i = home(key);; i = (i + 1) & mask()) {
      if (slots_[i].key == key) return {&slots_[i].value, false};
      if (slots_[i].key == nullptr) {
        slots_[i].key = key;
        ++size_;
        return {&slots_[i].value, true};
      }
    }
  }

 private:
  struct Slot {
    const void* key = nullptr;
    V value{};
  };

  size_t mask() const { return slots_.size() - 1; }
  // Fibonacci hashing of the address without its alignment bits.
  size_t home(const void* key) const {
    uint64_t bits = reinterpret_cast<uintptr_t>(key) >> 4;
    return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    size_t capacity = old.empty() ? 64 : old.size() * 2;
    slots_ = std::vector<Slot>(capacity);
    shift_ = 64;
    for (size_t c = capacity; c > 1; c >>= 1) --shift_;
    size_ = 0;
    for (Slot& slot : old) {
      if (slot.key == nullptr) continue;
      size_t i = home(slot.key);
      while (slots_[i].key != nullptr) i = (i + 1) & mask();
      slots_[i] = std::move(slot);
      ++size_;
    }
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
  int shift_ = 64;
};

}  // namespace korvex
