// The JSON reader's tokenizer and combinators: it reads a text straight into values, counts
// every nesting of an array or object (including skipped values) against kMaxJsonDepth, and
// reports the first problem with its line and column. Used only by json_reader.cpp.
#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "korvex/core/sample_set/json.hpp"

namespace korvex::sample_set::json_detail {

using Status = Result<void>;

// Reads one text by position: pos_ only moves forward except through reset(), and depth_ counts
// the arrays and objects currently open. Every reading method returns a Status or Result, and
// callers stop at the first failure, so the error reports the place where reading stopped.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // An error whose position is the last consumed byte (`end` bytes read in all).
  Error error_at(size_t end, std::string message) const {
    // Line and column are found by rescanning the text up to end, so they cost nothing until an
    // error is built.
    size_t line = 1, line_start = 0;
    for (size_t i = 0; i < end && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    size_t column = end > line_start ? end - line_start : 0;
    message += " at line " + std::to_string(line) + " column " + std::to_string(column);
    return Error{ErrorKind::Value, std::move(message)};
  }
  // An error at the next, not yet consumed, byte (or at the end of the text).
  Error error_here(std::string message) const {
    // Adding 1 counts the next byte as consumed, which makes its column 1-based; at the end of the
    // text the position is just past the last byte.
    return error_at(pos_ < text_.size() ? pos_ + 1 : pos_, std::move(message));
  }

  void ws() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      // Only JSON's four whitespace bytes are skipped.
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
      ++pos_;
    }
  }
  // The next significant byte, or 0 at the end of the text.
  char peek() {
    ws();
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  bool at_end() {
    ws();
    return pos_ >= text_.size();
  }

  // Steps into an array or object (over its opening bracket) and out of it (over its closing one).
  Status enter() {
    // The depth is raised before the check; a failure ends the whole read, so it is not lowered
    // again.
    if (++depth_ > kMaxJsonDepth) return error_here("recursion limit exceeded");
    ++pos_;
    return {};
  }
  Status leave() {
    ++pos_;
    // The caller has already peeked the closing bracket, so stepping over it needs no check.
    --depth_;
    return {};
  }

  // Reads `[item, item, ...]`, calling item() with the reader at each element.
  template <class F>
  Status array(F&& item) {
    KX_TRY(enter());
    // An empty array calls item() zero times.
    if (peek() == ']') return leave();
    while (true) {
      KX_TRY(item());
      char c = peek();
      if (c == ',') {
        ++pos_;
        // After a comma another value must follow, so "[1,]" fails here with "trailing comma".
        KX_TRY(value_follows());
        continue;
      }
      if (c == ']') return leave();
      if (c == '\0') return error_here("EOF while parsing a list");
      return error_here("expected `,` or `]`");
    }
  }

  // Reads `{"key": value, ...}`, calling member(key) with the reader at each value.
  template <class F>
  Status object(F&& member) {
    KX_TRY(enter());
    char c = peek();
    if (c == '}') return leave();
    while (true) {
      if (c == '\0') return error_here("EOF while parsing an object");
      if (c != '"') return error_here("key must be a string");
      // The opening quote was just checked, which string() requires because it steps over it
      // without looking.
      KX_TRY_ASSIGN(key, string());
      c = peek();
      if (c == '\0') return error_here("EOF while parsing an object");
      if (c != ':') return error_here("expected `:`");
      ++pos_;
      // Rejects a missing value such as {"a":} before member() is handed the key.
      KX_TRY(value_follows());
      KX_TRY(member(std::move(key)));
      c = peek();
      if (c == ',') {
        ++pos_;
        c = peek();
        // "{"a":1,}" is rejected here; any other byte after the comma is left to the key checks at
        // the top of the loop.
        if (c == '}') return error_here("trailing comma");
        continue;
      }
      if (c == '}') return leave();
      if (c == '\0') return error_here("EOF while parsing an object");
      return error_here("expected `,` or `}`");
    }
  }

  Status value_follows() {
    char c = peek();
    if (c == '\0') return error_here("EOF while parsing a value");
    // A closing bracket where a value belongs reads as a trailing comma in an array and as a
    // missing value in an object.
    if (c == ']' || c == '}') return error_here(c == ']' ? "trailing comma" : "expected value");
    return {};
  }

  Result<std::string> string() {
    ++pos_;  // the opening quote
    std::string out;
    while (true) {
      size_t start = pos_;
      while (pos_ < text_.size()) {
        auto c = static_cast<unsigned char>(text_[pos_]);
        // Runs of ordinary bytes are scanned in one pass and appended in one call; only a quote, a
        // backslash or a control byte stops the scan.
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++pos_;
      }
      out.append(text_.data() + start, pos_ - start);
      if (pos_ >= text_.size()) return error_at(pos_, "EOF while parsing a string");
      char c = text_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        // Raw control bytes are not allowed inside strings; they must be escaped.
        return error_at(pos_, "control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (pos_ >= text_.size()) return error_at(pos_, "EOF while parsing a string");
      char e = text_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          KX_TRY_ASSIGN(unit, hex4());
          uint32_t code = unit;
          // A low surrogate with no high surrogate before it is refused.
          if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return error_at(pos_, "lone trailing surrogate in hex escape");
          }
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
              return error_at(pos_, "lone leading surrogate in hex escape");
            }
            pos_ += 2;
            KX_TRY_ASSIGN(low, hex4());
            if (low < 0xDC00 || low > 0xDFFF) {
              return error_at(pos_, "lone leading surrogate in hex escape");
            }
            code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, code);
          break;
        }
        default:
          return error_at(pos_, "invalid escape");
      }
    }
  }

  Result<uint32_t> hex4() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= text_.size()) return error_at(pos_, "EOF while parsing a string");
      char c = text_[pos_++];
      uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        // Fewer than four hex digits, or any non-hex byte, makes the whole escape invalid.
        return error_at(pos_, "invalid escape");
      }
      value = value * 16 + digit;
    }
    return value;
  }

  static void append_utf8(std::string& out, uint32_t code) {
    // One to four bytes by code range: 0xE9 becomes 0xC3 0xA9.
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // The extent of a JSON number at pos_, validated by the grammar; sets `integral`.
  Result<std::string_view> number_text(bool& integral) {
    size_t start = pos_;
    integral = true;
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    auto digit = [&] { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; };
    if (!digit()) return error_here("invalid number");
    // A leading zero takes no further integer digits: "012" reads as "0", and the "12" left behind
    // fails in the caller.
    if (text_[pos_] == '0') {
      ++pos_;
    } else {
      while (digit()) ++pos_;
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      // A fraction or an exponent makes the number non-integral, which u64() rejects and
      // invalid_type() reports as floating point.
      integral = false;
      ++pos_;
      if (!digit()) return error_here("invalid number");
      while (digit()) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      integral = false;
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digit()) return error_here("invalid number");
      while (digit()) ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }

  static bool number_start(char c) { return c == '-' || (c >= '0' && c <= '9'); }

  Result<double> f64() {
    char c = peek();
    if (!number_start(c)) return invalid_type("f64");
    bool integral;
    KX_TRY_ASSIGN(digits, number_text(integral));
    double value = 0.0;
    // from_chars reads the whole validated text, so end always lands at its end and only the range
    // error needs handling.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc::result_out_of_range) {
      // from_chars reports underflow too; strtod gives the rounded value (0 or subnormal).
      std::string copy(digits);
      value = std::strtod(copy.c_str(), nullptr);
      // Only overflow to infinity is an error; underflow keeps strtod's rounded value.
      if (value == HUGE_VAL || value == -HUGE_VAL) return error_at(pos_, "number out of range");
    }
    (void)end;
    return value;
  }

  Result<Time> time() {
    // null reads as an empty Time; any other value has to be a number.
    if (peek() == 'n') {
      KX_TRY(literal("null"));
      return Time{};
    }
    KX_TRY_ASSIGN(value, f64());
    return Time{value};
  }

  Result<uint64_t> u64() {
    char c = peek();
    if (!number_start(c)) return invalid_type("u64");
    bool integral;
    KX_TRY_ASSIGN(digits, number_text(integral));
    // "1.0" and "1e3" are refused even though their values are whole numbers.
    if (!integral) {
      return error_at(pos_,
                      "invalid type: floating point `" + std::string(digits) + "`, expected u64");
    }
    // Any leading minus is refused, "-0" included.
    if (digits[0] == '-') {
      return error_at(pos_, "invalid value: integer `" + std::string(digits) + "`, expected u64");
    }
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    (void)end;
    // Values above the u64 maximum, such as 18446744073709551616, make from_chars fail with a
    // range error.
    if (ec != std::errc()) {
      return error_at(pos_, "invalid value: integer `" + std::string(digits) + "`, expected u64");
    }
    return value;
  }

  Status literal(const char* word) {
    size_t length = std::strlen(word);
    for (size_t i = 0; i < length; ++i) {
      if (pos_ >= text_.size()) return error_at(pos_, "EOF while parsing a value");
      // A wrong byte is reported at its own position; running out of text is reported as an
      // unfinished value.
      if (text_[pos_] != word[i]) return error_here("expected ident");
      ++pos_;
    }
    return {};
  }

  // "invalid type: {found}, expected {expected}" for the value at pos_, which is consumed
  // unless it is an array or object (those are reported where they open).
  Error invalid_type(const std::string& expected) {
    // The found scalar is consumed so the error position falls after it, and the message quotes
    // its text, for example "invalid type: string \"x\", expected f64".
    char c = peek();
    std::string found;
    switch (c) {
      case '\0':
        return error_here("EOF while parsing a value");
      case '[':
        return error_here("invalid type: sequence, expected " + expected);
      case '{':
        return error_here("invalid type: map, expected " + expected);
      case '"': {
        auto text = string();
        if (!text) return std::move(text).error();
        found = "string \"" + *text + "\"";
        break;
      }
      case 't':
      case 'f': {
        bool value = c == 't';
        auto ok = literal(value ? "true" : "false");
        if (!ok) return std::move(ok).error();
        found = value ? "boolean `true`" : "boolean `false`";
        break;
      }
      case 'n': {
        auto ok = literal("null");
        if (!ok) return std::move(ok).error();
        found = "null";
        break;
      }
      default: {
        if (!number_start(c)) return error_here("expected value");
        bool integral;
        auto digits = number_text(integral);
        if (!digits) return std::move(digits).error();
        found = (integral ? "integer `" : "floating point `") + std::string(*digits) + "`";
      }
    }
    return error_at(pos_, "invalid type: " + found + ", expected " + expected);
  }

  // Validates and skips one value of any kind.
  Status skip() {
    // Nested containers are skipped through array() and object(), so skipped values count against
    // kMaxJsonDepth too.
    char c = peek();
    switch (c) {
      case '\0':
        return error_here("EOF while parsing a value");
      case '[':
        return array([&] { return skip(); });
      case '{':
        return object([&](std::string&&) { return skip(); });
      case '"': {
        KX_TRY(string());
        return {};
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default: {
        if (!number_start(c)) return error_here("expected value");
        bool integral;
        KX_TRY(number_text(integral));
        return {};
      }
    }
  }

  // Reads a sequence of `item` values into `out`.
  template <class T, class F>
  Status list(std::vector<T>& out, F&& item) {
    // Anything but an array fails with "expected a sequence"; elements are appended to whatever
    // out already holds.
    if (peek() != '[') return invalid_type("a sequence");
    return array([&]() -> Status {
      KX_TRY_ASSIGN(value, item());
      out.push_back(std::move(value));
      return {};
    });
  }

  Status floats(std::vector<double>& out) {
    return list(out, [&] { return f64(); });
  }
  Status integers(std::vector<uint64_t>& out) {
    return list(out, [&] { return u64(); });
  }

  // Reads an object of name to `item` values; a repeated name keeps the last value.
  template <class Map, class F>
  Status map(Map& out, F&& item) {
    if (peek() != '{') return invalid_type("a map");
    return object([&](std::string&& key) -> Status {
      // Each value is read into a default-constructed mapped value before it is inserted.
      typename Map::mapped_type value;
      KX_TRY(item(value));
      // insert_or_assign makes a later duplicate key overwrite the earlier one.
      out.insert_or_assign(std::move(key), std::move(value));
      return {};
    });
  }

  // A record-like value: an object with the named fields in any order (unknown keys skipped,
  // each field at most once, `required` ones present), or an array of all fields in order.
  template <size_t N, class F>
  Status structure(const char* name, const std::array<const char*, N>& fields,
                   const std::array<bool, N>& required, F&& field) {
    std::string expected = std::string("struct ") + name;
    char c = peek();
    // Array form: the fields arrive by position, and the count has to be exactly N.
    if (c == '[') {
      size_t count = 0;
      auto described = expected + " with " + std::to_string(N) + " elements";
      KX_TRY(array([&]() -> Status {
        // The extra element is reported before it is read, with count + 1 as the length reached so
        // far.
        if (count >= N)
          return error_here("invalid length " + std::to_string(count + 1) + ", expected " +
                            described);
        return field(count++);
      }));
      // A short array fails after its closing bracket, reporting how many elements it held.
      if (count < N)
        return error_at(pos_,
                        "invalid length " + std::to_string(count) + ", expected " + described);
      return {};
    }
    if (c != '{') return invalid_type(expected);
    // seen stops a field from being read twice and drives the required-field check after the
    // object closes.
    std::array<bool, N> seen{};
    KX_TRY(object([&](std::string&& key) -> Status {
      for (size_t i = 0; i < N; ++i) {
        if (key == fields[i]) {
          if (seen[i]) return error_at(pos_, std::string("duplicate field `") + fields[i] + "`");
          seen[i] = true;
          return field(i);
        }
      }
      // Unknown keys are still checked as JSON and count against the depth limit.
      return skip();
    }));
    // A missing required field is reported at the end of the object, naming the first one in table
    // order.
    for (size_t i = 0; i < N; ++i) {
      if (required[i] && !seen[i]) {
        return error_at(pos_, std::string("missing field `") + fields[i] + "`");
      }
    }
    return {};
  }

  // Runs `read` over the whole text, which must hold nothing else but whitespace.
  template <class T, class F>
  Result<T> document(F&& read) {
    // Empty or whitespace-only text fails before read() runs.
    if (at_end()) return error_at(pos_, "EOF while parsing a value");
    T value{};
    KX_TRY(read(value));
    // Anything other than whitespace after the value fails, so "1 2" is rejected.
    if (!at_end()) return error_here("trailing characters");
    return value;
  }

  size_t pos() const { return pos_; }

  // A place in the text to come back to (position and nesting depth).
  struct Mark {
    size_t pos;
    int depth;
  };
  Mark mark() const { return {pos_, depth_}; }
  void reset(Mark mark) {
    // The depth is restored along with the position, so a re-read from a mark inside a container
    // counts its nesting the same way.
    pos_ = mark.pos;
    depth_ = mark.depth;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace korvex::sample_set::json_detail
