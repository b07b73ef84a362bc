// The dense samples of one variable, held as one block: the elements of every sample one after
// the other in a single buffer. When every sample has one shape (the usual case) the shape is
// held once and sample s starts at s times its element count, so selecting samples is a gather
// of rows and handing them to NumPy one copy; samples of differing shapes keep a shape and a
// start offset each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "korvex/core/sample_set/ndarray.hpp"

namespace korvex::sample_set {

// Memory for a large block, aligned to and advised for huge pages where the system has them: a
// block of tens of megabytes is written once right after it is allocated, and faulting it in 4 KiB
// pages at a time costs more than the copy itself (NumPy does the same for its large arrays).
void* allocate_block(size_t bytes);
void free_block(void* block, size_t bytes) noexcept;

// An allocator whose value-construction leaves doubles uninitialised: a block is resized and then
// filled by a copy, and zeroing it first would cost a pass over all of its memory.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(allocate_block(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { free_block(p, n * sizeof(T)); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using DoubleBuffer = std::vector<double, UninitialisedAllocator<double>>;

class DenseSamples {
 public:
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Whether every sample has the same shape (true when there are none).
  bool uniform() const { return !ragged_; }

  ArrayView operator[](size_t s) const;
  NdArray array(size_t s) const;

  // Uniform only: the shape of every sample, its element count, and all elements (sample after
  // sample).
  const std::vector<uint64_t>& common_shape() const { return shape_; }
  size_t elements_per_sample() const { return elements_; }
  const DoubleBuffer& data() const { return data_; }

  // Room for `samples` more samples of `elements` elements each.
  void reserve(size_t samples, size_t elements);
  // Appends a sample of `shape` holding `elements` elements (the product of `shape`, 1 for no
  // axes) and returns where its elements go; they are not initialised.
  double* append(std::span<const uint64_t> shape, size_t elements);
  void append(ArrayView array);
  // Gives back the capacity left over by growing.
  void shrink_to_fit();

  // The samples at `indices`, in that order; every index must be below size().
  DenseSamples gather(const std::vector<size_t>& indices) const;

  // Same samples: same count, shapes and elements (compared as floats, so NaN never equals).
  bool operator==(const DenseSamples& other) const;

 private:
  void make_ragged();

  DoubleBuffer data_;
  size_t count_ = 0;
  std::vector<uint64_t> shape_;  // uniform: every sample's shape
  size_t elements_ = 0;          // uniform: elements per sample
  bool ragged_ = false;
  // Ragged only: every sample's shape, and where each starts in data_ (count_ + 1 entries).
  std::vector<std::vector<uint64_t>> shapes_;
  std::vector<size_t> offsets_;
};

}  // namespace korvex::sample_set
