// An optional, immutable text (a LaTeX form or a description): one pointer in the record that
// holds it, and the text shared by every copy of the record, so nodes stay small and copying a
// node to change its LaTeX text copies no other text. Reads like std::optional<std::string>.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace korvex {

class OptString {
 public:
  OptString() noexcept = default;
  OptString(std::nullopt_t) noexcept {}  // NOLINT: implicit, like std::optional
  OptString(std::string text) : rep_(new Rep{1, std::move(text)}) {}  // NOLINT: implicit
  OptString(const char* text) : OptString(std::string(text)) {}       // NOLINT: implicit
  OptString(std::optional<std::string> text)                          // NOLINT: implicit
      : rep_(text ? new Rep{1, std::move(*text)} : nullptr) {}
  OptString(const OptString& other) noexcept : rep_(other.rep_) {
    if (rep_) ++rep_->refs;
  }
  OptString(OptString&& other) noexcept : rep_(std::exchange(other.rep_, nullptr)) {}
  OptString& operator=(OptString other) noexcept {
    std::swap(rep_, other.rep_);
    return *this;
  }
  ~OptString() { reset(); }

  void reset() noexcept {
    if (Rep* r = std::exchange(rep_, nullptr); r && --r->refs == 0) delete r;
  }
  bool has_value() const noexcept { return rep_ != nullptr; }
  explicit operator bool() const noexcept { return rep_ != nullptr; }
  const std::string& operator*() const noexcept { return rep_->text; }
  const std::string* operator->() const noexcept { return &rep_->text; }
  const std::string& value() const;
  std::string value_or(std::string fallback) const {
    return rep_ ? rep_->text : std::move(fallback);
  }
  operator std::optional<std::string>() const {  // NOLINT: implicit, a copy as an optional
    return rep_ ? std::optional<std::string>(rep_->text) : std::nullopt;
  }

  friend bool operator==(const OptString& a, const OptString& b) noexcept {
    if (a.rep_ == b.rep_) return true;
    return a.rep_ && b.rep_ && a.rep_->text == b.rep_->text;
  }
  friend bool operator==(const OptString& a, std::nullopt_t) noexcept { return !a.rep_; }

 private:
  struct Rep {
    uint32_t refs;
    std::string text;
  };
  Rep* rep_ = nullptr;
};

inline const std::string& OptString::value() const {
  if (!rep_) throw std::bad_optional_access();
  return rep_->text;
}

}  // namespace korvex
