#include "util/json_read.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "util/utf8.h"

namespace tarnovid::json {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when s is a number by the JSON grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view s) {
  std::size_t i = 0;
  auto digitsFrom = [&] {
    std::size_t start = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    return i > start;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digitsFrom()) {
    return false;
  }
  if (i < s.size() && s[i] == '.' && (++i, !digitsFrom())) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digitsFrom()) return false;
  }
  return i == s.size();
}

// The JSON parser refuses the whole text when one number is too large for a double
// (1e400, or a few hundred digits), which would empty every field of a request or the
// whole settings file. Such a number is turned into null (padded with blanks to keep
// the length) so that it leaves only its own field at zero and the rest is still read.
// With `s` null, only tells whether there is one.
bool tameHugeNumbersIn(std::string_view text, std::string* s) {
  bool found = false;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
      continue;
    }
    if (c != '-' && !isDigit(c)) continue;
    std::size_t j = i + 1;
    while (j < text.size() && (isDigit(text[j]) || text[j] == '.' || text[j] == 'e' ||
                               text[j] == 'E' || text[j] == '+' || text[j] == '-'))
      ++j;
    const std::string token(text.substr(i, j - i));
    if (isJsonNumber(token) && std::isinf(std::strtod(token.c_str(), nullptr))) {
      if (!s) return true;
      found = true;
      s->replace(i, token.size(), "null" + std::string(token.size() - 4, ' '));
    }
    i = j - 1;
  }
  return found;
}

// In place: each replacement keeps the length, so the view being scanned stays valid.
std::string tameHugeNumbers(std::string s) {
  tameHugeNumbersIn(s, &s);
  return s;
}

bool validUtf8(std::string_view s) {
  for (std::size_t i = 0, len = 0; i < s.size(); i += len)
    if (utf8::decode(s, i, len) == utf8::kBad) return false;
  return true;
}

}  // namespace

Json parseFirst(std::string_view text) {
  std::istringstream in(tameHugeNumbers(utf8::sanitize(text)));
  Json v;
  try {
    in >> v;  // reads one value and leaves the rest of the stream alone
  } catch (const std::exception&) {
    return Json();
  }
  return v;
}

Json parseFirstFiltered(std::string_view text, const ParseFilter& filter) {
  std::string repaired;
  std::string_view in = text;
  if (!validUtf8(text) || tameHugeNumbersIn(text, nullptr)) {
    repaired = tameHugeNumbers(utf8::sanitize(text));
    in = repaired;
  }
  Json v;
  try {
    nlohmann::detail::json_sax_dom_callback_parser<Json> sax(v, filter, false);
    if (!Json::sax_parse(in.begin(), in.end(), &sax, Json::input_format_t::json, false) ||
        sax.is_errored())
      return Json();
  } catch (const std::exception&) {
    return Json();
  }
  if (v.is_discarded()) return Json();
  return v;
}

Json parseWhole(std::string_view text) {
  Json v = Json::parse(tameHugeNumbers(utf8::sanitize(text)), nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) return Json();
  return v;
}

bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

void decodeInto(std::int64_t& out, const Json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    out = u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
              ? static_cast<std::int64_t>(u)
              : 0;
  } else if (v.is_number_integer()) {
    out = v.get<std::int64_t>();
  } else {
    out = 0;
  }
}

void decodeInto(int& out, const Json& v) {
  std::int64_t w = 0;
  decodeInto(w, v);
  out = (w >= std::numeric_limits<int>::min() && w <= std::numeric_limits<int>::max())
            ? static_cast<int>(w)
            : 0;
}

void decodeInto(bool& out, const Json& v) { out = v.is_boolean() ? v.get<bool>() : false; }

void decodeInto(double& out, const Json& v) { out = v.is_number() ? v.get<double>() : 0.0; }

void decodeInto(std::string& out, const Json& v) {
  if (v.is_string())
    out = v.get<std::string>();
  else
    out.clear();
}

}  // namespace tarnovid::json
