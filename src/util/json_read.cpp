#include "util/json_read.h"

#include <limits>
#include <sstream>

#include "util/utf8.h"

namespace tarnovid::json {

Json parseFirst(std::string_view text) {
  std::istringstream in(utf8::sanitize(text));
  Json v;
  try {
    in >> v;  // reads one value and leaves the rest of the stream alone
  } catch (const std::exception&) {
    return Json();
  }
  return v;
}

Json parseWhole(std::string_view text) {
  Json v = Json::parse(utf8::sanitize(text), nullptr, /*allow_exceptions=*/false);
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
