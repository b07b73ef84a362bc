// An optional, immutable text (a LaTeX form or a description): one pointer in the record that
// holds it, and the text shared by every copy of the record, so nodes stay small and copying a
// node to change its LaTeX text copies no other text. Reads like std::optional<std::string>.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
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

// The name of a placeholder, element or decision variable: 8 bytes. A name of up to seven bytes
// is held in them; a longer one in a shared immutable block, so copies of a node share it. Reads
// as a std::string_view.
class Name {
 public:
  Name() noexcept { bytes_[kTag] = 1; }
  Name(std::string_view text) {  // NOLINT: implicit, a text is a name
    if (text.size() <= kInline) {
      bytes_[kTag] = static_cast<unsigned char>(text.size() << 1 | 1);
      std::memcpy(inline_chars(), text.data(), text.size());
      return;
    }
    if (text.size() > UINT32_MAX) throw std::length_error("a name longer than 4 GiB");
    Rep* rep = static_cast<Rep*>(::operator new(sizeof(Rep) + text.size()));
    rep->refs = 1;
    rep->size = static_cast<uint32_t>(text.size());
    std::memcpy(rep + 1, text.data(), text.size());
    std::memcpy(bytes_, &rep, sizeof rep);
  }
  Name(const std::string& text) : Name(std::string_view(text)) {}  // NOLINT: implicit
  Name(const char* text) : Name(std::string_view(text)) {}         // NOLINT: implicit
  Name(const Name& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    if (Rep* r = rep()) ++r->refs;
  }
  Name& operator=(Name other) noexcept {
    std::swap(bytes_, other.bytes_);
    return *this;
  }
  ~Name() {
    if (Rep* r = rep(); r && --r->refs == 0) ::operator delete(r);
  }

  const char* data() const noexcept {
    const Rep* r = rep();
    return r ? reinterpret_cast<const char*>(r + 1) : inline_chars();
  }
  size_t size() const noexcept {
    const Rep* r = rep();
    return r ? r->size : bytes_[kTag] >> 1;
  }
  bool empty() const noexcept { return size() == 0; }
  std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: implicit
  std::string str() const { return std::string(view()); }

  friend bool operator==(const Name& a, const Name& b) noexcept {
    // Two short names are equal exactly when their eight bytes are (unused bytes stay zero).
    if (std::memcmp(a.bytes_, b.bytes_, sizeof a.bytes_) == 0) return true;
    if ((a.bytes_[kTag] & 1) && (b.bytes_[kTag] & 1)) return false;
    return a.view() == b.view();
  }
  friend bool operator==(const Name& a, std::string_view b) noexcept { return a.view() == b; }
  friend std::string operator+(std::string a, const Name& b) { return a.append(b.view()); }
  friend std::string operator+(const char* a, const Name& b) { return std::string(a) + b; }
  friend std::string operator+(const Name& a, std::string_view b) { return a.str().append(b); }
  friend std::string operator+(const Name& a, const char* b) { return a.str().append(b); }

 private:
  struct Rep {
    uint32_t refs;
    uint32_t size;
  };
  static constexpr size_t kInline = 7;
  // The byte that tells the two forms apart: odd for an inline name (its length times two plus
  // one); a block's address is even, and this byte holds its lowest bits.
  static constexpr size_t kTag = std::endian::native == std::endian::little ? 0 : 7;

  Rep* rep() const noexcept {
    if (bytes_[kTag] & 1) return nullptr;
    Rep* r;
    std::memcpy(&r, bytes_, sizeof r);
    return r;
  }
  char* inline_chars() noexcept { return reinterpret_cast<char*>(bytes_) + (kTag == 0 ? 1 : 0); }
  const char* inline_chars() const noexcept {
    return reinterpret_cast<const char*>(bytes_) + (kTag == 0 ? 1 : 0);
  }

  alignas(8) unsigned char bytes_[8] = {};
};
static_assert(sizeof(Name) == 8);

}  // namespace korvex
