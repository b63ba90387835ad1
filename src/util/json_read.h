// Reading JSON into records by a small field table per record.
//
// The rules, shared by every request body and the settings file:
// - a key of an object is matched to a field by name, an exact match first and
//   otherwise without regard to ASCII case; keys that match no field are ignored;
//   keys are applied in document order, so of two keys for one field the last wins;
// - JSON null leaves a field as it is; a value of the wrong JSON type leaves only that
//   field (or that element of a list) at its zero value;
// - an integer field takes only a JSON integer within int64 (no fraction, no
//   exponent); a floating-point field takes any JSON number that a double holds; a
//   number beyond a double (1e400) leaves only its own field at zero;
// - a list field takes a JSON array element by element; a fixed-size list
//   (std::array) ignores extra elements and leaves missing ones at zero.
//
// A record type R opts in by declaring, next to R,
//   inline void decodeInto(R& r, const Json& v) {
//     json::decodeFields(r, v, {TV_JSON_KEY(R, idx, "Idx"), TV_JSON_KEY(R, host, "Host")});
//   }
// Every key is named where its field is mapped: a member's name (lowerCamel) need not be
// its key on the wire ("Idx" in a request body, "savePass" in the settings file).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tarnovid {

using Json = nlohmann::ordered_json;

namespace json {

// The first JSON value of `text`; text after it is ignored. Bytes that are not valid
// UTF-8 are read as U+FFFD. Anything that does not start with a valid value gives null.
Json parseFirst(std::string_view text);

// parseFirst with `filter` asked about each part of the value as the parser completes
// it (nlohmann's parser callback: depth, event, the part): a part it answers false for
// is dropped from the tree. Text that needs no repair (valid UTF-8, no number beyond a
// double) is parsed where it lies, without a copy.
using ParseFilter = std::function<bool(int depth, Json::parse_event_t event, Json& part)>;
Json parseFirstFiltered(std::string_view text, const ParseFilter& filter);

// `text` as exactly one JSON value (white space around it allowed); null otherwise.
Json parseWhole(std::string_view text);

// ASCII case-insensitive equality, as used for key matching.
bool equalFold(std::string_view a, std::string_view b);

void decodeInto(std::int64_t& out, const Json& v);
void decodeInto(int& out, const Json& v);
void decodeInto(bool& out, const Json& v);
void decodeInto(double& out, const Json& v);
void decodeInto(std::string& out, const Json& v);

template <class T>
void decodeInto(std::vector<T>& out, const Json& v);
template <class T, std::size_t N>
void decodeInto(std::array<T, N>& out, const Json& v);

template <class R>
struct Field {
  std::string_view name;
  void (*set)(R&, const Json&);
};

template <auto M>
struct MemberOf;
template <class R, class T, T R::*M>
struct MemberOf<M> {
  using Record = R;
};

template <auto M>
void assign(typename MemberOf<M>::Record& r, const Json& v) {
  using ::tarnovid::json::decodeInto;
  decodeInto(r.*M, v);  // found by overload or by ADL for nested records
}

template <class R>
void decodeFields(R& r, const Json& v, std::initializer_list<Field<R>> fields) {
  if (!v.is_object()) return;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& k = it.key();
    const Field<R>* hit = nullptr;
    for (const auto& f : fields)
      if (f.name == k) {
        hit = &f;
        break;
      }
    if (!hit)
      for (const auto& f : fields)
        if (equalFold(f.name, k)) {
          hit = &f;
          break;
        }
    if (hit && !it.value().is_null()) hit->set(r, it.value());
  }
}

template <class T>
void decodeInto(std::vector<T>& out, const Json& v) {
  if (v.is_null()) {
    out.clear();
    return;
  }
  if (!v.is_array()) return;
  out.clear();
  out.reserve(v.size());
  for (const auto& e : v) {
    T item{};
    decodeInto(item, e);
    out.push_back(std::move(item));
  }
}

template <class T, std::size_t N>
void decodeInto(std::array<T, N>& out, const Json& v) {
  if (!v.is_array()) return;
  std::size_t i = 0;
  for (const auto& e : v) {
    if (i == N) break;
    T item{};
    decodeInto(item, e);
    out[i++] = std::move(item);
  }
  for (; i < N; ++i) out[i] = T{};
}

// Reads `text` (the first value, see parseFirst) into a fresh R.
template <class R>
R decodeBody(std::string_view text) {
  R r{};
  Json v = parseFirst(text);
  decodeInto(r, v);
  return r;
}

// decodeBody for a record with one list that may be very long (a request of hundreds of
// thousands of rows), the array under the top-level key `key`: each element is decoded
// as soon as the parser has read it and dropped from the tree, so the text is never held
// twice over as a tree. Reads the same as decodeBody.
template <class R, class T>
R decodeBodyWithList(std::string_view text, std::vector<T> R::*list, std::string_view key) {
  using E = Json::parse_event_t;
  // The elements read under each spelling of the key (the tree keeps the last value of
  // a key that comes twice); the tree keeps each such array, emptied.
  std::vector<std::pair<std::string, std::vector<T>>> lists;
  std::string lastKey;
  std::vector<T>* into = nullptr;
  Json v = parseFirstFiltered(text, [&](int depth, E ev, Json& part) {
    if (depth == 1 && ev == E::key) {
      lastKey = part.is_string() ? part.get<std::string>() : std::string();
    } else if (depth == 1 && ev == E::array_start && equalFold(lastKey, key)) {
      into = nullptr;
      for (auto& [k, items] : lists)
        if (k == lastKey) into = &items;
      if (!into) into = &lists.emplace_back(lastKey, std::vector<T>()).second;
      into->clear();
    } else if (depth == 1 && ev == E::array_end) {
      into = nullptr;
    } else if (into && depth == 2 &&
               (ev == E::object_end || ev == E::array_end || ev == E::value)) {
      using ::tarnovid::json::decodeInto;
      T item{};
      decodeInto(item, part);
      into->push_back(std::move(item));
      return false;
    }
    return true;
  });
  R r{};
  decodeInto(r, v);
  // As decodeFields applies the keys in order: the last spelling whose value is an array.
  const std::string* winner = nullptr;
  if (v.is_object())
    for (auto it = v.begin(); it != v.end(); ++it)
      if (equalFold(it.key(), key) && it.value().is_array()) winner = &it.key();
  if (winner)
    for (auto& [k, items] : lists)
      if (k == *winner) r.*list = std::move(items);
  return r;
}

}  // namespace json
}  // namespace tarnovid

#define TV_JSON_KEY(R, M, KEY) \
  ::tarnovid::json::Field<R> { KEY, &::tarnovid::json::assign<&R::M> }
