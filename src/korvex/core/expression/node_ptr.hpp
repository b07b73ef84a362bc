// The owning handle of a node: one pointer, with the count of owners kept in the node itself, so
// a child costs 8 bytes in its parent and a node needs no separate control block. Counts change
// under the interpreter lock only, so they are plain integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace korvex {

// `T` has a `mutable uint32_t refs` and a `destroy(const T*)` found by argument-dependent lookup,
// called when the last owner lets go.
template <class T>
class NodePtr {
 public:
  NodePtr() noexcept = default;
  NodePtr(std::nullptr_t) noexcept {}  // NOLINT: implicit, like a null smart pointer
  // Adds an owner to `node` (a node fresh from its factory has none).
  explicit NodePtr(const T* node) noexcept : p_(node) {
    if (p_) ++p_->refs;
  }
  NodePtr(const NodePtr& other) noexcept : p_(other.p_) {
    if (p_) ++p_->refs;
  }
  NodePtr(NodePtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  NodePtr& operator=(const NodePtr& other) noexcept {
    NodePtr(other).swap(*this);
    return *this;
  }
  NodePtr& operator=(NodePtr&& other) noexcept {
    NodePtr(std::move(other)).swap(*this);
    return *this;
  }
  NodePtr& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }
  ~NodePtr() { reset(); }

  void reset() noexcept {
    if (const T* p = std::exchange(p_, nullptr); p && --p->refs == 0) destroy(p);
  }
  void swap(NodePtr& other) noexcept { std::swap(p_, other.p_); }

  const T* get() const noexcept { return p_; }
  const T& operator*() const noexcept { return *p_; }
  const T* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // The number of owners; 1 means this handle is the only one.
  long use_count() const noexcept { return p_ ? static_cast<long>(p_->refs) : 0; }

  friend bool operator==(const NodePtr& a, const NodePtr& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const NodePtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  const T* p_ = nullptr;
};

}  // namespace korvex
