// The shared store behind the body of a `Terms`: terms in chunks that never move once written, so
// a reference to a term stays valid while a later node appends (a reader may be calling back into
// Python, which may append to the same buffer). The first two terms live inline, so the buffer of
// a two-term sum or product is one small allocation; the chunks after it double in size.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>  // placement new
#include <utility>
#include <vector>

namespace korvex {

template <class T>
class ChunkedBuffer {
 public:
  ChunkedBuffer() = default;
  ChunkedBuffer(const ChunkedBuffer&) = delete;
  ChunkedBuffer& operator=(const ChunkedBuffer&) = delete;
  ~ChunkedBuffer() {
    for (size_t i = 0; i < size_; ++i) slot(i)->~T();
    for (size_t k = 0; k < chunks_.size(); ++k) {
      std::allocator<T>().deallocate(chunks_[k], capacity_of(k + 1));
    }
  }

  size_t size() const { return size_; }
  const T& operator[](size_t i) const { return *slot(i); }
  T& operator[](size_t i) { return *slot(i); }

  void push_back(T value) {
    size_t k = chunk_of(size_);
    if (k > chunks_.size()) {
      chunks_.reserve(k);
      chunks_.push_back(std::allocator<T>().allocate(capacity_of(k)));
    }
    new (slot(size_)) T(std::move(value));
    ++size_;
  }

 private:
  static constexpr size_t kInline = 2;
  // Chunk 0 is inline; chunk k >= 1 holds kInline << k slots and starts at kInline * (2^k - 1).
  static size_t chunk_of(size_t i) { return std::bit_width(i / kInline + 1) - 1; }
  static size_t start_of(size_t k) { return kInline * ((size_t{1} << k) - 1); }
  static size_t capacity_of(size_t k) { return kInline << k; }
  T* slot(size_t i) const {
    size_t k = chunk_of(i);
    T* base = k == 0 ? reinterpret_cast<T*>(inline_) : chunks_[k - 1];
    return base + (i - start_of(k));
  }

  alignas(T) mutable std::byte inline_[kInline * sizeof(T)];
  std::vector<T*> chunks_;
  size_t size_ = 0;

 public:
  uint32_t refs = 0;  // the owners (SharedBuffer)
  // No node sharing the buffer is shallower than this (the node that laid it out is the
  // shallowest; the others extend it). A term no deeper cannot hold such a node, so appending it
  // cannot make the buffer own, through the term, a node that owns the buffer: a cycle of owners
  // that nothing would release.
  uint16_t floor_depth = 0;
};

// An owning handle of a ChunkedBuffer shared by the nodes whose term lists extend one another:
// one pointer, the count of owners in the buffer. Counts change under the interpreter lock only.
template <class T>
class SharedBuffer {
 public:
  SharedBuffer() noexcept = default;
  SharedBuffer(std::nullptr_t) noexcept {}  // NOLINT: implicit, like a null smart pointer
  static SharedBuffer make() {
    SharedBuffer b;
    b.p_ = new ChunkedBuffer<T>();
    b.p_->refs = 1;
    return b;
  }
  SharedBuffer(const SharedBuffer& other) noexcept : p_(other.p_) {
    if (p_) ++p_->refs;
  }
  SharedBuffer(SharedBuffer&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  SharedBuffer& operator=(SharedBuffer other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~SharedBuffer() {
    if (p_ && --p_->refs == 0) delete p_;
  }

  ChunkedBuffer<T>* operator->() const noexcept { return p_; }
  ChunkedBuffer<T>& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  long use_count() const noexcept { return p_ ? static_cast<long>(p_->refs) : 0; }

 private:
  ChunkedBuffer<T>* p_ = nullptr;
};

}  // namespace korvex
