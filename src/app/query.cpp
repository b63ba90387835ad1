#include "app/query.h"

#include <charconv>

namespace tarnovid::app {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::int64_t scanInt(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isBlank(s[i])) ++i;
  // from_chars takes a "-" but not a "+"; a "+" followed by another sign is no number.
  if (i < s.size() && s[i] == '+') {
    ++i;
    if (i < s.size() && s[i] == '-') return 0;
  }
  std::int64_t v = 0;
  auto r = std::from_chars(s.data() + i, s.data() + s.size(), v, 10);
  return r.ec == std::errc() ? v : 0;
}

}  // namespace tarnovid::app
