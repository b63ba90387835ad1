#include <windows.h>

#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "platform/windows/win32.h"
#include "util/ascii.h"

namespace tarnovid::platform {
namespace {

std::wstring env(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring v(n, L'\0');
  n = GetEnvironmentVariableW(name, v.data(), n);
  v.resize(n);
  return v;
}

// Drive-absolute ("C:\x", "C:/x") or UNC ("\\server\share"). "C:x" and "\x" depend on
// the current drive and folder, so they count as relative.
bool isAbsolute(std::string_view p) {
  const bool drive = !p.empty() && ascii::lower(p[0]) >= 'a' && ascii::lower(p[0]) <= 'z';
  if (p.size() >= 3 && drive && p[1] == ':' && (p[2] == '\\' || p[2] == '/')) return true;
  return p.size() >= 2 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/');
}

// The extensions to try, from PATHEXT (".COM;.EXE;.BAT;.CMD" when unset). Batch files are
// left out: CreateProcess runs them through cmd.exe, which splits and interprets the
// command line by rules of its own, so a file name holding "&" could start a command.
std::vector<std::string> exeExtensions() {
  std::string pathext = win::narrow(env(L"PATHEXT"));
  if (pathext.empty()) pathext = ".COM;.EXE;.BAT;.CMD";
  std::vector<std::string> exts;
  std::string_view rest = pathext;
  while (!rest.empty()) {
    std::size_t semi = rest.find(';');
    std::string ext(rest.substr(0, semi));
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    if (ext.size() < 2 || ext[0] != '.') continue;
    if (ascii::iequals(ext, ".bat") || ascii::iequals(ext, ".cmd")) continue;
    exts.push_back(ext);
  }
  return exts;
}

bool hasExtension(const std::string& name, const std::vector<std::string>& exts) {
  for (const std::string& e : exts)
    if (name.size() > e.size() && ascii::iequals(name.substr(name.size() - e.size()), e))
      return true;
  return false;
}

bool isRegularFile(const std::string& path) {
  DWORD a = GetFileAttributesW(win::widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::string configBase() {
  std::wstring appData = env(L"APPDATA");
  return appData.empty() ? std::string(".") : win::narrow(appData);
}

std::string tempDir() {
  std::wstring buf(MAX_PATH + 1, L'\0');
  DWORD n = GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
  if (n > buf.size()) {
    buf.resize(n);
    n = GetTempPathW(n, buf.data());
  }
  buf.resize(n);
  // GetTempPathW ends the folder with a backslash; the rest of the program joins names
  // to a folder without one. A root such as "C:\" keeps its backslash.
  if (buf.size() > 3 && buf.back() == L'\\') buf.pop_back();
  return buf.empty() ? std::string(".") : win::narrow(buf);
}

std::string privateRunDir() {
  const std::wstring local = env(L"LOCALAPPDATA");
  if (local.empty()) return {};
  const std::wstring dir = local + L"\\Tarnovid";
  if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return {};
  const DWORD a = GetFileAttributesW(dir.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) ||
      (a & FILE_ATTRIBUTE_REPARSE_POINT))
    return {};
  return win::narrow(dir);
}

std::string localDataDir() {
  std::wstring local = env(L"LOCALAPPDATA");
  return (local.empty() ? tempDir() : win::narrow(local)) + "\\Tarnovid";
}

std::string ownExecutable() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return win::narrow(buf);
    }
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);  // truncated: try a larger buffer
  }
}

bool isExecutableFile(const std::string& path) {
  return hasExtension(path, exeExtensions()) && isRegularFile(path);
}

std::string findOnPath(const std::string& name) {
  const std::vector<std::string> exts = exeExtensions();
  // A name that already ends in one of the extensions is tried as it is; any other
  // name gets each extension in PATHEXT's order ("ffmpeg" finds "ffmpeg.exe").
  std::vector<std::string> names;
  if (hasExtension(name, exts))
    names.push_back(name);
  else
    for (const std::string& e : exts) names.push_back(name + e);

  std::string path = win::narrow(env(L"PATH"));
  std::string_view rest = path;
  while (true) {
    std::size_t semi = rest.find(';');
    std::string dir(rest.substr(0, semi));
    // An entry may be quoted as a whole ("C:\Program Files\x").
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"')
      dir = dir.substr(1, dir.size() - 2);
    // Relative entries would search the current folder or one below it.
    if (isAbsolute(dir)) {
      if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
      for (const std::string& n : names)
        if (isRegularFile(dir + n)) return dir + n;
    }
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return {};
}

}  // namespace tarnovid::platform
