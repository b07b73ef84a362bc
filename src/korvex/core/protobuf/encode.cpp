// Encoding of the interchange messages: each message's field table walked last to first (see
// ReverseWriter), every member written as its type says.
#include <iterator>
#include <tuple>
#include <utility>

#include "korvex/core/protobuf/messages.hpp"
#include "korvex/core/protobuf/wire.hpp"

namespace korvex::pb {
namespace {

template <Message M>
void write(ReverseWriter& w, const M& m);

// How a member of type T is written as field `field`: scalars at their default and empty strings
// and lists are left out, a present optional is written even at its default.
template <class T>
struct Codec;

template <>
struct Codec<uint64_t> {
  static void write(ReverseWriter& w, uint32_t field, uint64_t v) { w.uint64_field(field, v); }
};

template <>
struct Codec<int32_t> {
  static void write(ReverseWriter& w, uint32_t field, int32_t v) { w.int32_field(field, v); }
};

template <>
struct Codec<std::string> {
  static void write(ReverseWriter& w, uint32_t field, const std::string& s) {
    w.string_field(field, s);
  }
};

template <>
struct Codec<std::optional<uint64_t>> {
  static void write(ReverseWriter& w, uint32_t field, const std::optional<uint64_t>& v) {
    if (v) w.present_uint64_field(field, *v);
  }
};

template <>
struct Codec<std::optional<std::string>> {
  static void write(ReverseWriter& w, uint32_t field, const std::optional<std::string>& s) {
    if (s) w.string_field(field, *s, true);
  }
};

template <>
struct Codec<std::vector<uint64_t>> {
  static void write(ReverseWriter& w, uint32_t field, const std::vector<uint64_t>& v) {
    w.packed_field(field, v);
  }
};

template <Message T>
struct Codec<T> {
  static void write(ReverseWriter& w, uint32_t field, const T& m) {
    w.message_field(field, [&] { pb::write(w, m); });
  }
};

template <Message T>
struct Codec<std::optional<T>> {
  static void write(ReverseWriter& w, uint32_t field, const std::optional<T>& m) {
    if (m) Codec<T>::write(w, field, *m);
  }
};

template <Message T>
struct Codec<std::vector<T>> {
  static void write(ReverseWriter& w, uint32_t field, const std::vector<T>& list) {
    for (size_t k = list.size(); k-- > 0;) Codec<T>::write(w, field, list[k]);
  }
};

// Entries in key order, each written from the map's own key and value (no entry is built).
template <class V>
struct Codec<std::map<std::string, V>> {
  static void write(ReverseWriter& w, uint32_t field, const std::map<std::string, V>& map) {
    for (auto it = map.rbegin(); it != map.rend(); ++it) {
      w.message_field(field, [&] {
        Codec<V>::write(w, kEntryValue, it->second);
        Codec<std::string>::write(w, kEntryKey, it->first);
      });
    }
  }
};

// ---- walking a field table ----------------------------------------------------------------------

template <uint32_t N, auto P, class M>
void write_entry(ReverseWriter& w, Field<N, P>, const M& m) {
  Codec<typename Field<N, P>::type>::write(w, N, m.*P);
}

// The member set, if any: its alternative index is its field number.
template <size_t I, class V>
bool write_member(ReverseWriter& w, const V& variant) {
  using T = std::variant_alternative_t<I, V>;
  if constexpr (std::is_same_v<T, std::monostate>) {
    return false;
  } else {
    if (variant.index() != I) return false;
    Codec<T>::write(w, I, *std::get_if<I>(&variant));
    return true;
  }
}

template <class V, size_t... I>
void write_members(ReverseWriter& w, const V& variant, std::index_sequence<I...>) {
  (write_member<I>(w, variant) || ...);
}

template <auto P, class M>
void write_entry(ReverseWriter& w, Oneof<P>, const M& m) {
  using V = typename Oneof<P>::type;
  write_members(w, m.*P, std::make_index_sequence<std::variant_size_v<V>>{});
}

// The last entry first, so that the fields come out in number order.
template <class M, class... E, size_t... I>
void write_reversed(ReverseWriter& w, const M& m, std::index_sequence<I...>) {
  using Row = std::tuple<E...>;
  (write_entry(w, std::tuple_element_t<sizeof...(E) - 1 - I, Row>{}, m), ...);
}

// The field numbers an entry covers: a oneof, those of its alternatives past the monostates.
template <uint32_t N, auto P>
constexpr std::pair<uint32_t, uint32_t> numbers(Field<N, P>) {
  return {N, N};
}
template <class V, uint32_t I = 0>
constexpr uint32_t first_member() {
  if constexpr (std::is_same_v<std::variant_alternative_t<I, V>, std::monostate>) {
    return first_member<V, I + 1>();
  } else {
    return I;
  }
}
template <auto P>
constexpr std::pair<uint32_t, uint32_t> numbers(Oneof<P>) {
  using V = typename Oneof<P>::type;
  return {first_member<V>(), std::variant_size_v<V> - 1};
}

template <class... E>
constexpr bool in_number_order() {
  const std::pair<uint32_t, uint32_t> spans[] = {{0, 0}, numbers(E{})...};
  for (size_t k = 1; k < std::size(spans); ++k) {
    if (spans[k].first <= spans[k - 1].second) return false;
  }
  return true;
}

template <class M, class... E>
void write_fields(ReverseWriter& w, const M& m, FieldList<M, E...>) {
  static_assert(in_number_order<E...>(), "a message lists its fields in number order");
  write_reversed<M, E...>(w, m, std::index_sequence_for<E...>{});
}

template <Message M>
void write(ReverseWriter& w, const M& m) {
  write_fields(w, m, typename M::Table{});
}

}  // namespace

std::string encode(const Header& header) {
  ReverseWriter w;
  write(w, header);
  return w.take();
}

}  // namespace korvex::pb
