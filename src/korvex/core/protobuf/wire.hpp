// A small proto3 wire codec for a fixed schema: a writer that fills its buffer from the back,
// and a bounds-checked reader.
//
// The writer emits a message's fields in reverse order, so the length of a nested message is known
// when its prefix is written: every message is measured exactly once, by the bytes written for
// it, instead of a sizing pass per nesting level.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::pb {

enum WireType : uint8_t {
  kVarint = 0,
  kFixed64 = 1,
  kLengthDelimited = 2,
  kStartGroup = 3,
  kEndGroup = 4,
  kFixed32 = 5,
};

class ReverseWriter {
 public:
  ReverseWriter() : buffer_(new uint8_t[4096]), capacity_(4096), begin_(capacity_) {}

  size_t size() const { return capacity_ - begin_; }

  void varint(uint64_t v) {
    uint8_t tmp[10];
    size_t n = 0;
    do {
      tmp[n++] = static_cast<uint8_t>((v & 0x7f) | 0x80);
      v >>= 7;
    } while (v != 0);
    tmp[n - 1] &= 0x7f;
    raw(tmp, n);
  }
  void tag(uint32_t field, WireType type) { varint((static_cast<uint64_t>(field) << 3) | type); }

  // Fields in reverse: the value first, then its tag.
  void uint64_field(uint32_t field, uint64_t v) {
    if (v == 0) return;
    varint(v);
    tag(field, kVarint);
  }
  void int32_field(uint32_t field, int32_t v) {
    if (v == 0) return;
    varint(static_cast<uint64_t>(static_cast<int64_t>(v)));  // negative: ten bytes, sign-extended
    tag(field, kVarint);
  }
  void present_uint64_field(uint32_t field, uint64_t v) {
    varint(v);
    tag(field, kVarint);
  }
  void string_field(uint32_t field, std::string_view s, bool always = false) {
    if (s.empty() && !always) return;
    raw(s.data(), s.size());
    varint(s.size());
    tag(field, kLengthDelimited);
  }
  void packed_field(uint32_t field, const std::vector<uint64_t>& values) {
    if (values.empty()) return;
    size_t mark = size();
    for (size_t k = values.size(); k-- > 0;) varint(values[k]);
    varint(size() - mark);
    tag(field, kLengthDelimited);
  }
  // A nested message: `body` writes its fields (in reverse), then the length and tag follow.
  template <class F>
  void message_field(uint32_t field, F&& body) {
    size_t mark = size();
    body();
    varint(size() - mark);
    tag(field, kLengthDelimited);
  }

  std::string take() const {
    return std::string(reinterpret_cast<const char*>(buffer_.get() + begin_), size());
  }

 private:
  void raw(const void* data, size_t n) {
    if (begin_ < n) grow(n);
    begin_ -= n;
    if (n != 0) std::memcpy(buffer_.get() + begin_, data, n);
  }
  // The bytes before begin_ are never read, so a new buffer is left uninitialised.
  void grow(size_t n) {
    size_t used = size();
    size_t capacity = capacity_ * 2;
    while (capacity - used < n) capacity *= 2;
    std::unique_ptr<uint8_t[]> bigger(new uint8_t[capacity]);
    std::memcpy(bigger.get() + capacity - used, buffer_.get() + begin_, used);
    buffer_ = std::move(bigger);
    capacity_ = capacity;
    begin_ = capacity - used;
  }

  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_;
  size_t begin_;
};

// Reads one message's bytes; every read checks its bounds and reports failure by returning false.
class Reader {
 public:
  Reader(const uint8_t* begin, const uint8_t* end) : p_(begin), end_(end) {}

  bool at_end() const { return p_ == end_; }

  bool varint(uint64_t& out) {
    uint64_t v = 0;
    for (int shift = 0; shift < 70; shift += 7) {
      if (p_ == end_) return false;
      uint8_t byte = *p_++;
      v |= static_cast<uint64_t>(byte & 0x7f) << (shift < 64 ? shift : 63);
      if ((byte & 0x80) == 0) {
        out = v;
        return true;
      }
    }
    return false;  // more than ten bytes
  }

  // A tag: field number 0 or above 2^29 - 1, and the unused wire types 6 and 7, are malformed.
  bool tag(uint32_t& field, WireType& type) {
    uint64_t t;
    if (!varint(t) || t > 0xffffffffULL) return false;
    field = static_cast<uint32_t>(t >> 3);
    uint32_t w = static_cast<uint32_t>(t & 7);
    if (field == 0 || w > 5) return false;
    type = static_cast<WireType>(w);
    return true;
  }

  // The bytes of a length-delimited field.
  bool bytes(std::string_view& out) {
    uint64_t n;
    if (!varint(n) || n > static_cast<uint64_t>(end_ - p_)) return false;
    out = std::string_view(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return true;
  }
  bool sub_reader(Reader& out) {
    std::string_view b;
    if (!bytes(b)) return false;
    auto* begin = reinterpret_cast<const uint8_t*>(b.data());
    out = Reader(begin, begin + b.size());
    return true;
  }

  // Skips the value of an unknown field; a group is skipped up to its matching end, counting its
  // nesting against `depth`.
  bool skip(uint32_t field, WireType type, int depth, int max_depth);

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s);

}  // namespace korvex::pb
