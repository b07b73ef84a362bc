// Decoding of the interchange messages: one loop over the fields on the wire, which looks each
// field number up in the message's field table and reads it as its member's type says.
#include <array>
#include <utility>

#include "korvex/core/protobuf/messages.hpp"
#include "korvex/core/protobuf/wire.hpp"

namespace korvex::pb {
namespace {

// What reading a field reports: the field was read, it is not ours (skip it), or the input is
// malformed.
enum Step { kRead, kUnknown, kBad };

template <Message M>
bool read(Reader r, int depth, M& m);

// How a member of type T is read. A wire type the member does not take is reported as kUnknown
// before the member is touched, so a known field number with another wire type is skipped.
template <class T>
struct Codec;

template <>
struct Codec<uint64_t> {
  static Step read(Reader& r, WireType type, int, uint64_t& out) {
    if (type != kVarint) return kUnknown;
    return r.varint(out) ? kRead : kBad;
  }
};

template <>
struct Codec<int32_t> {
  static Step read(Reader& r, WireType type, int depth, int32_t& out) {
    uint64_t v;
    Step s = Codec<uint64_t>::read(r, type, depth, v);
    if (s == kRead) out = static_cast<int32_t>(static_cast<uint32_t>(v));
    return s;
  }
};

template <>
struct Codec<std::string> {
  static Step read(Reader& r, WireType type, int, std::string& out) {
    if (type != kLengthDelimited) return kUnknown;
    std::string_view b;
    if (!r.bytes(b) || !valid_utf8(b)) return kBad;
    out.assign(b);
    return kRead;
  }
};

// An optional scalar is present once read, even at its default.
template <class T>
struct Codec<std::optional<T>> {
  static Step read(Reader& r, WireType type, int depth, std::optional<T>& out) {
    T v{};
    Step s = Codec<T>::read(r, type, depth, v);
    if (s == kRead) out = std::move(v);
    return s;
  }
};

// Repeated uint64: packed or one value per field, both accepted.
template <>
struct Codec<std::vector<uint64_t>> {
  static Step read(Reader& r, WireType type, int, std::vector<uint64_t>& out) {
    if (type == kVarint) {
      uint64_t v;
      if (!r.varint(v)) return kBad;
      out.push_back(v);
      return kRead;
    }
    if (type != kLengthDelimited) return kUnknown;
    Reader packed(nullptr, nullptr);
    if (!r.sub_reader(packed)) return kBad;
    while (!packed.at_end()) {
      uint64_t v;
      if (!packed.varint(v)) return kBad;
      out.push_back(v);
    }
    return kRead;
  }
};

// A nested message, merged with what the member already holds.
template <Message T>
struct Codec<T> {
  static Step read(Reader& r, WireType type, int depth, T& out) {
    if (type != kLengthDelimited) return kUnknown;
    Reader sub(nullptr, nullptr);
    if (!r.sub_reader(sub)) return kBad;
    return pb::read(sub, depth + 1, out) ? kRead : kBad;
  }
};

template <Message T>
struct Codec<std::optional<T>> {
  static Step read(Reader& r, WireType type, int depth, std::optional<T>& out) {
    if (type != kLengthDelimited) return kUnknown;
    if (!out) out.emplace();
    return Codec<T>::read(r, type, depth, *out);
  }
};

template <Message T>
struct Codec<std::vector<T>> {
  static Step read(Reader& r, WireType type, int depth, std::vector<T>& out) {
    if (type != kLengthDelimited) return kUnknown;
    out.emplace_back();
    return Codec<T>::read(r, type, depth, out.back());
  }
};

template <class V>
struct Codec<std::map<std::string, V>> {
  static Step read(Reader& r, WireType type, int depth, std::map<std::string, V>& map) {
    MapEntry<V> entry;
    Step s = Codec<MapEntry<V>>::read(r, type, depth, entry);
    if (s == kRead) map.insert_or_assign(std::move(entry.key), std::move(entry.value));
    return s;
  }
};

// ---- dispatch over a field table ----------------------------------------------------------------

template <uint32_t N, auto P, class M>
bool read_entry(Field<N, P>, uint32_t field, Reader& r, WireType type, int depth, M& m,
                Step& step) {
  if (field != N) return false;
  step = Codec<typename Field<N, P>::type>::read(r, type, depth, m.*P);
  return true;
}

// A oneof member: a member other than the one set replaces it; the same member merges.
template <size_t I, class V>
Step read_member(Reader& r, WireType type, int depth, V& variant) {
  if (type != kLengthDelimited) return kUnknown;
  if (variant.index() != I) variant.template emplace<I>();
  return Codec<std::variant_alternative_t<I, V>>::read(r, type, depth, std::get<I>(variant));
}

template <size_t I, class V>
constexpr auto member_reader() {
  using Reads = Step (*)(Reader&, WireType, int, V&);
  if constexpr (std::is_same_v<std::variant_alternative_t<I, V>, std::monostate>) {
    return Reads{nullptr};
  } else {
    return Reads{&read_member<I, V>};
  }
}

// The reader of each alternative by field number (null for the monostate fillers): one indexed
// jump, as a switch over the members would make.
template <class V, size_t... I>
constexpr auto member_readers(std::index_sequence<I...>) {
  return std::array{member_reader<I, V>()...};
}

template <auto P, class M>
bool read_entry(Oneof<P>, uint32_t field, Reader& r, WireType type, int depth, M& m, Step& step) {
  using V = typename Oneof<P>::type;
  static constexpr auto kReaders =
      member_readers<V>(std::make_index_sequence<std::variant_size_v<V>>{});
  if (field >= kReaders.size() || kReaders[field] == nullptr) return false;
  step = kReaders[field](r, type, depth, m.*P);
  return true;
}

template <class M, class... E>
Step read_field(uint32_t field, Reader& r, WireType type, int depth, M& m, FieldList<M, E...>) {
  Step step = kUnknown;
  (read_entry(E{}, field, r, type, depth, m, step) || ...);
  return step;
}

// ---- room for repeated messages -----------------------------------------------------------------

// The field number of an entry holding a repeated message, else 0 (no field has number 0).
template <class E>
constexpr uint32_t kRepeatedNumber = 0;
template <class T>
constexpr bool kMessageList = false;
template <Message T>
constexpr bool kMessageList<std::vector<T>> = true;
template <uint32_t N, auto P>
constexpr uint32_t kRepeatedNumber<Field<N, P>> = kMessageList<typename Field<N, P>::type> ? N : 0;

template <class E, class M>
void reserve_entry(M& m, size_t count) {
  if constexpr (kRepeatedNumber<E> != 0) {
    auto& list = m.*E::member;
    list.reserve(list.size() + count);
  }
}

// The repeated message fields of a message are counted by a pass over its tags alone (nested
// bytes are skipped by their length), so a node list is allocated once rather than grown and
// moved. Malformed bytes stop the count; the reading proper reports them.
template <class M, class... E>
void reserve(Reader r, M& m, FieldList<M, E...>) {
  if constexpr (((kRepeatedNumber<E> != 0) || ...)) {
    constexpr uint32_t numbers[] = {kRepeatedNumber<E>...};
    std::array<size_t, sizeof...(E)> counts{};
    while (!r.at_end()) {
      uint32_t f;
      WireType type;
      if (!r.tag(f, type)) break;
      if (type == kLengthDelimited) {
        std::string_view ignored;
        if (!r.bytes(ignored)) break;
        for (size_t k = 0; k < counts.size(); ++k) counts[k] += numbers[k] == f;
      } else if (type == kStartGroup || !r.skip(f, type, 0, kMaxNesting)) {
        break;
      }
    }
    size_t k = 0;
    (reserve_entry<E>(m, counts[k++]), ...);
  }
}

// ---- the loop -----------------------------------------------------------------------------------

template <Message M>
bool read(Reader r, int depth, M& m) {
  if (depth > kMaxNesting) return false;
  reserve(r, m, typename M::Table{});
  while (!r.at_end()) {
    uint32_t field;
    WireType type;
    if (!r.tag(field, type)) return false;
    Step step = read_field(field, r, type, depth, m, typename M::Table{});
    if (step == kBad) return false;
    if (step == kUnknown && !r.skip(field, type, depth, kMaxNesting)) return false;
  }
  return true;
}

}  // namespace

bool decode(std::string_view bytes, Header& header) {
  const auto* begin = reinterpret_cast<const uint8_t*>(bytes.data());
  return read(Reader(begin, begin + bytes.size()), 1, header);
}

}  // namespace korvex::pb
