// The sparse samples of one variable, held as one coordinate block: the values of every sample
// one after the other, with each sample's start, and per axis the indices parallel to the values.
// That needs every sample to have the same number of axes and index lists as long as its values
// (what every writer gives); samples that do not keep a CooFormat each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "korvex/core/sample_set/ndarray.hpp"

namespace korvex::sample_set {

// One sparse sample of one variable; index lists are axis-major (one list per axis).
struct CooFormat {
  std::vector<std::vector<uint64_t>> non_zero_indices;
  std::vector<double> non_zero_values;
  std::vector<uint64_t> shape;

  bool operator==(const CooFormat&) const = default;
};

// A read-only look at one sparse sample, wherever it is held.
class CooView {
 public:
  size_t axes() const { return coo_ != nullptr ? coo_->non_zero_indices.size() : axes_; }
  std::span<const uint64_t> indices(size_t axis) const {
    if (coo_ != nullptr) return coo_->non_zero_indices[axis];
    return {axis_lists_[axis].data() + offset_, values_.size()};
  }
  std::span<const double> values() const { return values_; }
  std::span<const uint64_t> shape() const { return shape_; }
  CooFormat copy() const;
  static CooView of(const CooFormat& coo) {
    CooView view;
    view.coo_ = &coo;
    view.values_ = coo.non_zero_values;
    view.shape_ = coo.shape;
    return view;
  }

  // Same indices, values (compared as floats) and shape.
  bool operator==(const CooView& other) const;

 private:
  friend class SparseSamples;
  const CooFormat* coo_ = nullptr;  // a sample held on its own
  // A sample of a block: its values, shape, and where its indices start in each axis list.
  size_t axes_ = 0;
  const std::vector<uint64_t>* axis_lists_ = nullptr;
  size_t offset_ = 0;
  std::span<const double> values_;
  std::span<const uint64_t> shape_;
};

class SparseSamples {
 public:
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  CooView operator[](size_t s) const;

  void append(const CooView& coo);
  void push_back(CooFormat&& coo);
  // Appends the elements of `array` that do not compare equal to 0.0, in row-major order, with
  // one index list per axis of the array (even when none is kept).
  void append_nonzeros(ArrayView array);
  // Appends every sample of `other`, in order.
  void extend(const SparseSamples& other);
  void shrink_to_fit();

  // The samples at `indices`, in that order; every index must be below size().
  SparseSamples gather(const std::vector<size_t>& indices) const;

  bool operator==(const SparseSamples& other) const;

 private:
  bool fits_block(const CooView& coo) const;
  void make_ragged();

  size_t count_ = 0;
  bool ragged_ = false;
  // Block form: every sample has axes_ index lists as long as its values and a shape of axes_
  // lengths.
  size_t axes_ = 0;
  std::vector<double> values_;
  std::vector<size_t> offsets_{0};              // count_ + 1 starts into values_
  std::vector<std::vector<uint64_t>> indices_;  // per axis, parallel to values_
  std::vector<uint64_t> shapes_;                // count_ * axes_ lengths
  // Ragged form: one CooFormat per sample.
  std::vector<CooFormat> coos_;
};

}  // namespace korvex::sample_set
