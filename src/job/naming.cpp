#include "job/naming.h"

#include <re2/re2.h>

#include <atomic>
#include <cstdio>
#include <random>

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

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Unicode's format characters (general category Cf): invisible, and some of them (the
// bidi overrides) make a name read other than it is, "x\u202Egpj.exe" showing as
// "xexe.jpg".
bool isFormat(char32_t c) {
  static constexpr char32_t kRanges[][2] = {
      {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
      {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
      {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
      {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
      {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F},
  };
  for (const auto& r : kRanges)
    if (c >= r[0] && c <= r[1]) return true;
  return false;
}

// name with each space, control and format character as "_"; bytes that are not valid
// UTF-8 stay as they are.
std::string underscored(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    std::size_t len = 1;
    const char32_t c = utf8::decode(name, i, len);
    if (c != utf8::kBad && (c == U' ' || isControl(c) || isFormat(c)))
      out += '_';
    else
      out.append(name, i, len);
    i += len;
  }
  return out;
}

// The n-th name of the collision sequence of name in dir (n from 1).
std::string nthName(const std::string& dir, const std::string& name, int n) {
  if (n == 1) return platform::joinPath(dir, name);
  const bool mp4 = name.size() >= kMp4.size() && name.ends_with(kMp4);
  const std::string base = mp4 ? name.substr(0, name.size() - kMp4.size()) : name;
  return platform::joinPath(dir, base + "_" + std::to_string(n) + std::string(kMp4));
}

Err noFreeName(const std::string& name) { return Err("nu gasesc un nume liber pentru " + name); }

}  // namespace

std::string safeName(std::string_view s) {
  std::string out(s);
  RE2::GlobalReplace(&out, badChars(), "");
  std::string name = underscored(utf8::trimSpace(out));
  return name.empty() ? kFallbackName : name;
}

std::string fileName(std::string_view cam, std::string_view t) {
  const auto time = parseIsapiTime(t);
  const std::string stamp = time ? fileStamp(*time) : safeName(t);
  return safeName(cam) + "_" + stamp + std::string(kMp4);
}

Result<std::string> uniquePath(const std::string& dir, const std::string& name) {
  return uniquePath(dir, name, {});
}

Result<std::string> uniquePath(const std::string& dir, const std::string& name,
                               const std::function<bool(const std::string&)>& held) {
  for (int n = 1; n <= kMaxNameTries; ++n) {
    std::string candidate = nthName(dir, name, n);
    if (!taken(candidate) && !(held && held(candidate))) return candidate;
  }
  return noFreeName(name);
}

Result<std::string> moveToFreeName(const std::string& tmp, const std::string& path,
                                   const std::string& name) {
  Result<bool> moved = platform::renameNoReplace(tmp, path);
  if (!moved) return moved;
  if (*moved) return path;
  const std::string dir = platform::dirName(path);
  for (int n = 1; n <= kMaxNameTries; ++n) {
    std::string candidate = nthName(dir, name, n);
    if (candidate == path) continue;
    moved = platform::renameNoReplace(tmp, candidate);
    if (!moved) return moved;
    if (*moved) return candidate;
  }
  return noFreeName(name);
}

const std::string& runId() {
  static const std::string id = [] {
    std::random_device rd;
    std::uint64_t bits = (std::uint64_t{rd()} << 32) | rd();
    char buf[17];
    std::snprintf(buf, sizeof buf, "%012llx",
                  static_cast<unsigned long long>(bits & 0xFFFFFFFFFFFFull));
    return std::string(buf);
  }();
  return id;
}

std::string tempTag() {
  static std::atomic<std::uint64_t> count{0};
  return runId() + "-" + std::to_string(++count);
}

Result<std::string> NameBook::claim(const std::string& dir, const std::string& name) {
  MutexLock l(mu_);
  Result<std::string> path = uniquePath(dir, name, [this](const std::string& p) {
    mu_.assertHeld();
    return held_.count(p) > 0;
  });
  if (path) held_.insert(*path);
  return path;
}

void NameBook::release(const std::string& path) {
  MutexLock l(mu_);
  held_.erase(path);
}

}  // namespace tarnovid
