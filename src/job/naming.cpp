#include "job/naming.h"

#include <re2/re2.h>

#include <cstdio>

#include "platform/files.h"
#include "util/ascii.h"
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
  // A recording kept as the recorder sent it keeps its own extension along the sequence.
  std::string_view ext = kMp4;
  for (std::string_view kept : {".mpg", ".ts", ".bin"})
    if (name.ends_with(kept)) ext = kept;
  const bool known = name.size() >= ext.size() && name.ends_with(ext);
  const std::string base = known ? name.substr(0, name.size() - ext.size()) : name;
  return platform::joinPath(dir, base + "_" + std::to_string(n) + std::string(ext));
}

Err noFreeName(const std::string& name) { return Err("nu gasesc un nume liber pentru " + name); }

// True for the names Windows keeps for devices, which no file may have before its first
// dot (trailing spaces before the dot do not count either).
bool reservedOnWindows(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const std::string up = ascii::upper(base);
  if (up == "CON" || up == "PRN" || up == "AUX" || up == "NUL") return true;
  return up.size() == 4 && (up.starts_with("COM") || up.starts_with("LPT")) && up[3] >= '0' &&
         up[3] <= '9';
}

std::string unreserved(std::string name) { return reservedOnWindows(name) ? "_" + name : name; }

// UTF-16 units of s (a character beyond U+FFFF takes two; a stray byte one).
std::size_t utf16Units(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    const char32_t c = utf8::decode(s, i, len);
    n += c != utf8::kBad && c > 0xFFFF ? 2 : 1;
    i += len;
  }
  return n;
}

// The longest start of s, whole characters only, of at most `bytes` bytes and `units`
// UTF-16 units; at least its first character.
std::string_view shortened(std::string_view s, std::size_t bytes, std::size_t units) {
  std::size_t end = 0, used = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    const char32_t c = utf8::decode(s, i, len);
    used += c != utf8::kBad && c > 0xFFFF ? 2 : 1;
    if (i > 0 && (i + len > bytes || used > units)) break;
    i += len;
    end = i;
  }
  return s.substr(0, end);
}

std::size_t spare(std::size_t limit, std::size_t used) { return used >= limit ? 0 : limit - used; }

}  // namespace

std::string safeName(std::string_view s) {
  std::string out(s);
  RE2::GlobalReplace(&out, badChars(), "");
  std::string_view kept = utf8::trimSpace(out);
  // Windows drops dots at the end of a name; they are dropped here so it means the same.
  while (!kept.empty() && kept.back() == '.')
    kept = utf8::trimSpace(kept.substr(0, kept.size() - 1));
  std::string name = underscored(kept);
  return name.empty() ? kFallbackName : unreserved(std::move(name));
}

std::string fileName(std::string_view cam, std::string_view t, const std::string& folder) {
  const auto time = parseIsapiTime(t);
  const std::string tail = "_" + (time ? fileStamp(*time) : safeName(t)) + std::string(kMp4);
  const std::string whole = safeName(cam);
  std::size_t bytes = spare(kMaxNameBytes, kNameReserve + tail.size());
  std::size_t units = spare(kMaxNameBytes, kNameReserve + utf16Units(tail));
  if (!folder.empty()) {
    const std::size_t dirUnits = utf16Units(platform::absolutePath(folder)) + 1;
    units = std::min(units, spare(kMaxWindowsPath, dirUnits + kNameReserve + utf16Units(tail)));
  }
  std::string part(shortened(whole, bytes, units));
  if (part.size() < whole.size()) {
    // A cut may leave the part ending as Windows would not keep it.
    while (part.size() > 1 && (part.back() == '.' || part.back() == '_')) part.pop_back();
    part = unreserved(std::move(part));
  }
  return part + tail;
}

std::string windowsFolderProblem(std::string_view dir) {
  std::size_t start = 0;
  // "C:" leads a drive path; a colon anywhere else is forbidden.
  if (dir.size() >= 2 && dir[1] == ':' &&
      ((dir[0] >= 'A' && dir[0] <= 'Z') || (dir[0] >= 'a' && dir[0] <= 'z')))
    start = 2;
  while (start <= dir.size()) {
    std::size_t end = dir.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = dir.size();
    std::string_view part = dir.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == "." || part == "..") continue;
    const std::string quoted = "\"" + std::string(part) + "\"";
    for (char c : part)
      if (static_cast<unsigned char>(c) < 0x20 ||
          std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
        return "Numele de folder " + quoted +
               " contine un caracter pe care Windows nu il accepta (< > : \" | ? *)";
    if (part.back() == ' ' || part.back() == '.')
      return "Numele de folder " + quoted +
             " se termina cu spatiu sau punct, pe care Windows le sterge: scrie-l fara ele";
    if (reservedOnWindows(part))
      return "Numele de folder " + quoted + " e rezervat in Windows: alege alt nume";
  }
  return {};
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
