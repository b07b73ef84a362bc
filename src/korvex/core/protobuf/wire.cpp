/*
 * Skips the values of unknown fields and checks strings for strict UTF-8; both walk raw bytes
 * against an end pointer and report failure by returning false.
 */
#include "korvex/core/protobuf/wire.hpp"

namespace korvex::pb {

bool Reader::skip(uint32_t field, WireType type, int depth, int max_depth) {
  switch (type) {
    case kVarint: {
      uint64_t v;
      return varint(v);
    }
    case kFixed64:
      if (end_ - p_ < 8) return false;
      p_ += 8;
      return true;
    case kFixed32:
      if (end_ - p_ < 4) return false;
      p_ += 4;
      return true;
    case kLengthDelimited: {
      std::string_view b;
      return bytes(b);
    }
    case kStartGroup: {
      // Each group level counts against max_depth, so with max_depth 0 any group fails; the
      // closing tag must carry the group's own field number.
      if (depth + 1 > max_depth) return false;
      while (true) {
        uint32_t f;
        WireType t;
        if (!tag(f, t)) return false;
        if (t == kEndGroup) return f == field;
        if (!skip(f, t, depth + 1, max_depth)) return false;
      }
    }
    case kEndGroup:
      return false;  // an end without its start
  }
  return false;
}

bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // ASCII runs eight bytes at a time.
    while (end - p >= 8) {
      uint64_t chunk;
      std::memcpy(&chunk, p, 8);
      if ((chunk & 0x8080808080808080ULL) != 0) break;
      p += 8;
    }
    if (p == end) break;
    uint8_t c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int n;
    uint32_t cp;
    // Lead bytes 0xc0 and 0xc1 could only start overlong two-byte forms, and those above 0xf4
    // start values past U+10FFFF.
    if (c >= 0xc2 && c <= 0xdf) {
      n = 1;
      cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      n = 2;
      cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The lead needs n more bytes after it: a three-byte lead with two bytes left gives 2 <= 2 and
    // fails.
    if (end - p <= n) return false;
    for (int k = 1; k <= n; ++k) {
      if ((p[k] & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (p[k] & 0x3f);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff)) {
      return false;
    }
    p += n + 1;
  }
  return true;
}

}  // namespace korvex::pb
