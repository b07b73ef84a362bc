/*
 * Stores a sequence of sparse COO samples in one of two forms. In block form all samples share
 * flat arrays: sample s takes values_ from offsets_[s] to offsets_[s + 1], its index on axis a
 * sits at the same positions in indices_[a], and its shape is at shapes_[s * axes_]. In ragged
 * form, each sample is its own CooFormat in coos_. append switches to ragged form, and never back,
 * on the first sample that does not fit the block. operator[] gives a CooView over whichever form
 * is active.
 */
#include "korvex/core/sample_set/sparse_samples.hpp"

#include <algorithm>

namespace korvex::sample_set {

// A deep copy: the result owns its index lists, values and shape, independent of the storage the
// view reads.
CooFormat CooView::copy() const {
  CooFormat out;
  out.non_zero_indices.reserve(axes());
  for (size_t a = 0; a < axes(); ++a) {
    auto list = indices(a);
    out.non_zero_indices.emplace_back(list.begin(), list.end());
  }
  out.non_zero_values.assign(values_.begin(), values_.end());
  out.shape.assign(shape_.begin(), shape_.end());
  return out;
}

bool CooView::operator==(const CooView& other) const {
  // Element-wise, so a NaN value never compares equal, and block and ragged views with the same
  // contents do.
  if (axes() != other.axes()) return false;
  for (size_t a = 0; a < axes(); ++a) {
    auto mine = indices(a);
    auto theirs = other.indices(a);
    if (!std::equal(mine.begin(), mine.end(), theirs.begin(), theirs.end())) return false;
  }
  return std::equal(values_.begin(), values_.end(), other.values_.begin(), other.values_.end()) &&
         std::equal(shape_.begin(), shape_.end(), other.shape_.begin(), other.shape_.end());
}

CooView SparseSamples::operator[](size_t s) const {
  if (ragged_) return CooView::of(coos_[s]);
  CooView view;
  view.axes_ = axes_;
  view.axis_lists_ = indices_.data();
  view.offset_ = offsets_[s];
  view.values_ =
      std::span<const double>(values_.data() + offsets_[s], offsets_[s + 1] - offsets_[s]);
  view.shape_ = std::span<const uint64_t>(shapes_.data() + s * axes_, axes_);
  return view;
}

bool SparseSamples::fits_block(const CooView& coo) const {
  const size_t axes = coo.axes();
  // The first sample may bring any count of axes, but its shape must have that many axes, and
  // every index list must hold exactly one index per value.
  if ((count_ > 0 && axes != axes_) || coo.shape().size() != axes) return false;
  for (size_t a = 0; a < axes; ++a) {
    if (coo.indices(a).size() != coo.values().size()) return false;
  }
  return true;
}

void SparseSamples::make_ragged() {
  std::vector<CooFormat> coos;
  coos.reserve(count_);
  // Every sample is copied out before the flat arrays are released, and ragged_ is set only
  // afterwards, because operator[] reads the block form until then. Assigning new vectors frees
  // their memory.
  for (size_t s = 0; s < count_; ++s) coos.push_back((*this)[s].copy());
  coos_ = std::move(coos);
  ragged_ = true;
  values_ = std::vector<double>();
  offsets_ = std::vector<size_t>();
  indices_ = std::vector<std::vector<uint64_t>>();
  shapes_ = std::vector<uint64_t>();
}

void SparseSamples::append(const CooView& coo) {
  if (!ragged_ && !fits_block(coo)) make_ragged();
  if (ragged_) {
    coos_.push_back(coo.copy());
    ++count_;
    return;
  }
  if (count_ == 0) {
    // The first sample fixes the axis count for the block.
    axes_ = coo.axes();
    indices_.resize(axes_);
  }
  auto values = coo.values();
  values_.insert(values_.end(), values.begin(), values.end());
  // Stores the end position of this sample's values, which is the start of the next.
  offsets_.push_back(values_.size());
  for (size_t a = 0; a < axes_; ++a) {
    auto list = coo.indices(a);
    indices_[a].insert(indices_[a].end(), list.begin(), list.end());
  }
  auto shape = coo.shape();
  shapes_.insert(shapes_.end(), shape.begin(), shape.end());
  ++count_;
}

void SparseSamples::push_back(CooFormat&& coo) {
  if (ragged_) {
    coos_.push_back(std::move(coo));
    ++count_;
    return;
  }
  // append may still switch to ragged form here and then copy the sample instead of moving it.
  append(CooView::of(coo));
}

void SparseSamples::append_nonzeros(ArrayView array) {
  const size_t ndim = array.shape.size();
  // A mismatched array is packed as a one-sample block, copied out, and pushed, so the push turns
  // the storage ragged.
  if (ragged_ || (count_ > 0 && axes_ != ndim)) {
    SparseSamples one;
    one.append_nonzeros(array);
    push_back(one[0].copy());
    return;
  }
  if (count_ == 0) {
    axes_ = ndim;
    indices_.resize(ndim);
  }
  const double* data = array.data.data();
  const size_t size = array.data.size();
  if (ndim == 0) {
    // An array with no axes adds at most one value, if it is non-zero, and no indices.
    if (size == 1 && data[0] != 0.0) values_.push_back(data[0]);
  } else {
    // Coordinates of element i, advanced like an odometer so each step is O(1) amortised.
    uint64_t index[kMaxAxes] = {};
    for (size_t i = 0; i < size; ++i) {
      if (data[i] != 0.0) {
        values_.push_back(data[i]);
        for (size_t a = 0; a < ndim; ++a) indices_[a].push_back(index[a]);
      }
      // Advances the coordinates to element i + 1: in shape [2, 3], (0, 2) carries to (1, 0).
      for (size_t a = ndim; a-- > 0;) {
        if (++index[a] < array.shape[a]) break;
        index[a] = 0;
      }
    }
  }
  offsets_.push_back(values_.size());
  shapes_.insert(shapes_.end(), array.shape.begin(), array.shape.end());
  ++count_;
}

void SparseSamples::extend(const SparseSamples& other) {
  for (size_t s = 0; s < other.size(); ++s) append(other[s]);
}

void SparseSamples::shrink_to_fit() {
  values_.shrink_to_fit();
  offsets_.shrink_to_fit();
  for (auto& list : indices_) list.shrink_to_fit();
  shapes_.shrink_to_fit();
  coos_.shrink_to_fit();
}

SparseSamples SparseSamples::gather(const std::vector<size_t>& indices) const {
  SparseSamples out;
  if (!ragged_) {
    size_t total = 0;
    // The ragged form has no offsets, so only the block form reserves the exact space for the
    // gathered values.
    for (size_t i : indices) total += offsets_[i + 1] - offsets_[i];
    out.axes_ = axes_;
    out.indices_.resize(axes_);
    out.values_.reserve(total);
    for (auto& list : out.indices_) list.reserve(total);
    out.offsets_.reserve(indices.size() + 1);
    out.shapes_.reserve(indices.size() * axes_);
  }
  for (size_t i : indices) out.append((*this)[i]);
  return out;
}

// Compares sample by sample through views, so the storage form does not affect equality.
bool SparseSamples::operator==(const SparseSamples& other) const {
  if (count_ != other.count_) return false;
  for (size_t s = 0; s < count_; ++s) {
    if (!((*this)[s] == other[s])) return false;
  }
  return true;
}

}  // namespace korvex::sample_set
