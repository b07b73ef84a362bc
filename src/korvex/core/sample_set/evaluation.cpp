/*
 * Packs forall index tuples row by row into a matrix and builds the debug text of an Evaluation.
 * fields_text walks the evaluation's field table, and the overloaded set picks a writer by each
 * field's type. Map keys are quoted and escaped by append_quoted_name, floats are written by
 * number::append_debug, and tuples by append_index_list.
 */
#include "korvex/core/sample_set/evaluation.hpp"

#include "korvex/core/expression/overloaded.hpp"
#include "korvex/core/number/float_text.hpp"
#include "korvex/core/sample_set/fields.hpp"
#include "korvex/core/sample_set/ndarray.hpp"

namespace korvex::sample_set {

Result<IndexMatrix> forall_matrix(const IndexTuples& tuples) {
  IndexMatrix matrix;
  matrix.rows = tuples.size();
  // With no tuples the matrix is 0 by 0; otherwise the first tuple's length sets the column count
  // every other tuple must match.
  matrix.columns = tuples.empty() ? 0 : tuples[0].size();
  // Lengths are checked before reserving: rows times the first row's length is no bound on the
  // data when the other rows are shorter.
  for (const auto& tuple : tuples) {
    if (tuple.size() != matrix.columns) {
      return fail(ErrorKind::Type, "invalid length: " + std::to_string(tuple.size()) +
                                       ", but expected " + std::to_string(matrix.columns));
    }
  }
  // Once every row has the same length, rows * columns is the exact element count, so one
  // reservation covers all the inserts.
  matrix.data.reserve(matrix.rows * matrix.columns);
  for (const auto& tuple : tuples)
    matrix.data.insert(matrix.data.end(), tuple.begin(), tuple.end());
  return matrix;
}

void append_quoted_name(std::string& out, const std::string& name) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    // Quote, backslash, newline, carriage return and tab get two-character escapes; every other
    // byte goes to the default branch.
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          out += "\\u{";
          if (byte >= 0x10) out += kHex[byte >> 4];
          out += kHex[byte & 0xf];
          out += '}';
        } else {
          // Bytes from 0x80 up are copied unchanged, so multibyte UTF-8 sequences in a name pass
          // through intact.
          out += c;
        }
    }
  }
  out += '"';
}

namespace {

void append_floats(std::string& out, const std::vector<double>& values) {
  out += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    number::append_debug(out, values[i]);
  }
  out += ']';
}

void append_tuples(std::string& out, const IndexTuples& tuples) {
  out += '[';
  for (size_t i = 0; i < tuples.size(); ++i) {
    if (i > 0) out += ", ";
    append_index_list(out, tuples[i]);
  }
  out += ']';
}

template <class Map, class F>
void append_map(std::string& out, const Map& map, F&& value_text) {
  // Each entry is written as a quoted name followed by a value produced by value_text.
  append_map_text(out, map, append_quoted_name, value_text);
}

}  // namespace

std::string evaluation_text(const Evaluation& e) {
  return fields_text(
      "Evaluation", e,
      overloaded{
          [](std::string& out, const std::vector<double>& values) { append_floats(out, values); },
          [](std::string& out, const FloatMap& map) { append_map(out, map, append_floats); },
          [](std::string& out, const ForallMap& map) { append_map(out, map, append_tuples); },
          [](std::string& out, const std::vector<FloatMap>& maps) {
            out += '[';
            for (size_t s = 0; s < maps.size(); ++s) {
              if (s > 0) out += ", ";
              append_map(out, maps[s], append_floats);
            }
            out += ']';
          }});
}

}  // namespace korvex::sample_set
