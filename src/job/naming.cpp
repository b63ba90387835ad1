#include "job/naming.h"

#include <re2/re2.h>

#include <cstdio>

#include "platform/files.h"
#include "util/utf8.h"
#include "util/wall_time.h"

namespace tarnovid {
namespace {

constexpr const char* kFallbackName = "camera";
constexpr std::string_view kMp4 = ".mp4";

// The characters Windows forbids in a file name (besides control characters), as runs.
const RE2& badChars() {
  static const RE2 re(R"([\\/:*?"<>|]+)");
  return re;
}

// 2024-03-05_07-08-09
std::string fileStamp(WallTime t) {
  const CivilTime c = civil(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d_%02d-%02d-%02d", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  return buf;
}

// Any entry counts, followed through links; a failed query counts as free.
bool taken(const std::string& path) { return platform::exists(path); }

}  // namespace

std::string safeName(std::string_view s) {
  std::string out(s);
  RE2::GlobalReplace(&out, badChars(), "");
  std::string name(utf8::trimSpace(out));
  for (char& c : name)
    if (c == ' ') c = '_';
  return name.empty() ? kFallbackName : name;
}

std::string fileName(std::string_view cam, std::string_view t) {
  const auto time = parseIsapiTime(t);
  const std::string stamp = time ? fileStamp(*time) : safeName(t);
  return safeName(cam) + "_" + stamp + std::string(kMp4);
}

std::string uniquePath(const std::string& dir, const std::string& name) {
  return uniquePath(dir, name, {});
}

std::string uniquePath(const std::string& dir, const std::string& name,
                       const std::function<bool(const std::string&)>& held) {
  std::string candidate = platform::joinPath(dir, name);
  const bool mp4 = name.size() >= kMp4.size() && name.ends_with(kMp4);
  const std::string base = mp4 ? name.substr(0, name.size() - kMp4.size()) : name;
  for (std::uint64_t n = 2; taken(candidate) || (held && held(candidate)); ++n)
    candidate = platform::joinPath(dir, base + "_" + std::to_string(n) + std::string(kMp4));
  return candidate;
}

}  // namespace tarnovid
