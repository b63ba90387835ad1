/*
 * Looks up and sets name-value pairs kept as plain lists, where the earliest match wins; query
 * names must match exactly, while header names ignore case.
 */
#include "app/handlers.h"

#include "util/ascii.h"

namespace tarnovid::app {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The pointer leads into `pairs` and holds only until that list changes.
const std::string* first(const Pairs& pairs, std::string_view name, bool anyCase) {
  for (const auto& [k, v] : pairs)
    if (anyCase ? ascii::iequals(k, name) : k == name) return &v;
  return nullptr;
}

}  // namespace

// Tells "?a=" from a query without `a`; param returns "" for both.
bool Request::hasParam(std::string_view name) const {
  return first(params, name, false) != nullptr;
}

std::string Request::param(std::string_view name) const {
  const std::string* v = first(params, name, false);
  return v ? *v : std::string();
}

std::string Request::header(std::string_view name) const {
  const std::string* v = first(headers, name, true);
  return v ? *v : std::string();
}

void Reply::setHeader(std::string_view name, std::string value) {
  for (auto& [k, v] : headers)
    if (ascii::iequals(k, name)) {
      // Only the value changes; the name keeps its first spelling.
      v = std::move(value);
      return;
    }
  headers.emplace_back(std::string(name), std::move(value));
}

}  // namespace tarnovid::app
