/*
 * Allocates the buffers behind dense sample blocks and keeps all of one block's sample elements in
 * a single buffer. A block starts uniform, with one shape and element count shared by all samples,
 * so sample s is located by multiplication. The first append with a different shape turns the
 * block ragged, and it stays ragged, with a shape and a start offset per sample. Indexing,
 * gathering and comparison each branch on that flag.
 */
#include "korvex/core/sample_set/dense_samples.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace korvex::sample_set {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Below this a block is an ordinary allocation: rounding it up to a huge page would waste more
// than the faults cost.
constexpr size_t kLargeBlock = size_t{4} << 20;

size_t rounded(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* allocate_block(size_t bytes) {
  // Capping the size at half the range keeps rounded() from overflowing when it adds almost a
  // whole huge page.
  if (bytes > std::numeric_limits<size_t>::max() / 2) throw std::bad_alloc();
  // free_block tests the same threshold, so a block is always released by the allocator that
  // produced it.
  if (bytes < kLargeBlock) return ::operator new(bytes);
  // aligned_alloc takes a size that is a multiple of the alignment: a 5 MiB request becomes 6 MiB.
  void* block = std::aligned_alloc(kHugePage, rounded(bytes));
  if (block == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  madvise(block, rounded(bytes), MADV_HUGEPAGE);  // advice only: a refusal changes nothing
#endif
  return block;
}

void free_block(void* block, size_t bytes) noexcept {
  if (bytes < kLargeBlock) {
    ::operator delete(block);
  } else {
    std::free(block);
  }
}

ArrayView DenseSamples::operator[](size_t s) const {
  // Uniform: sample s starts at s * elements_; with 4 elements per sample, sample 3 starts at
  // element 12.
  if (!ragged_) return {shape_, std::span<const double>(data_.data() + s * elements_, elements_)};
  return {shapes_[s],
          std::span<const double>(data_.data() + offsets_[s], offsets_[s + 1] - offsets_[s])};
}

NdArray DenseSamples::array(size_t s) const {
  ArrayView v = (*this)[s];
  return NdArray{std::vector<uint64_t>(v.shape.begin(), v.shape.end()),
                 std::vector<double>(v.data.begin(), v.data.end())};
}

void DenseSamples::reserve(size_t samples, size_t elements) {
  data_.reserve(data_.size() + samples * elements);
}

void DenseSamples::make_ragged() {
  ragged_ = true;
  // Every sample so far had the uniform shape, so its offset is a multiple of elements_; the extra
  // entry marks where the last sample ends.
  shapes_.assign(count_, shape_);
  offsets_.resize(count_ + 1);
  for (size_t s = 0; s <= count_; ++s) offsets_[s] = s * elements_;
}

double* DenseSamples::append(std::span<const uint64_t> shape, size_t elements) {
  // The first sample of a uniform block sets the shape that later appends are compared against.
  if (count_ == 0 && !ragged_) {
    shape_.assign(shape.begin(), shape.end());
    elements_ = elements;
  } else if (!ragged_ && !std::equal(shape.begin(), shape.end(), shape_.begin(), shape_.end())) {
    make_ragged();
  }
  size_t start = data_.size();
  data_.resize(start + elements);
  if (ragged_) {
    shapes_.emplace_back(shape.begin(), shape.end());
    // offsets_ gains the new end, which keeps it at count_ + 1 entries.
    offsets_.push_back(data_.size());
  }
  ++count_;
  return data_.data() + start;
}

void DenseSamples::append(ArrayView array) {
  double* out = append(array.shape, array.data.size());
  if (!array.data.empty()) std::memcpy(out, array.data.data(), array.data.size() * sizeof(double));
}

void DenseSamples::shrink_to_fit() {
  data_.shrink_to_fit();
  shapes_.shrink_to_fit();
  offsets_.shrink_to_fit();
}

DenseSamples DenseSamples::gather(const std::vector<size_t>& indices) const {
  DenseSamples out;
  if (!ragged_) {
    // One allocation and one copy per row; the result is uniform like its source.
    out.shape_ = shape_;
    out.elements_ = elements_;
    out.count_ = indices.size();
    out.data_.resize(indices.size() * elements_);
    double* target = out.data_.data();
    const size_t row = elements_ * sizeof(double);
    if (row > 0) {
      for (size_t i : indices) {
        std::memcpy(target, data_.data() + i * elements_, row);
        target += elements_;
      }
    }
    return out;
  }
  size_t total = 0;
  // Summing first lets a single reserve cover every append; out becomes ragged only if the chosen
  // samples differ in shape.
  for (size_t i : indices) total += offsets_[i + 1] - offsets_[i];
  out.data_.reserve(total);
  for (size_t i : indices) out.append((*this)[i]);
  return out;
}

bool DenseSamples::operator==(const DenseSamples& other) const {
  if (count_ != other.count_) return false;
  if (!ragged_ && !other.ragged_) {
    // Empty blocks are equal whatever shape they were given.
    return count_ == 0 || (shape_ == other.shape_ && data_ == other.data_);
  }
  // At least one side is ragged, so the samples are compared one at a time; a ragged and a uniform
  // block holding the same samples are equal.
  for (size_t s = 0; s < count_; ++s) {
    ArrayView a = (*this)[s];
    ArrayView b = other[s];
    if (!std::equal(a.shape.begin(), a.shape.end(), b.shape.begin(), b.shape.end()) ||
        !std::equal(a.data.begin(), a.data.end(), b.data.begin(), b.data.end())) {
      return false;
    }
  }
  return true;
}

}  // namespace korvex::sample_set
