#include "win_support.h"

#include <windows.h>

#include <stdexcept>

#include "platform/crypto.h"
#include "platform/windows/win32.h"
#include "util/ascii.h"

namespace tarnovid::testing {
namespace {

using platform::win::narrow;
using platform::win::widen;

void removeTree(const std::wstring& dir) {
  WIN32_FIND_DATAW fd{};
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring n = fd.cFileName;
      if (n == L"." || n == L"..") continue;
      std::wstring p = dir + L"\\" + n;
      SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        removeTree(p);
      else
        DeleteFileW(p.c_str());
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryW(dir.c_str());
}

}  // namespace

WinTempDir::WinTempDir() {
  wchar_t tmp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
  unsigned char raw[4];
  platform::randomBytes(raw, sizeof raw);
  path_ = narrow(std::wstring(tmp, n)) + "tarnovid-\xc8\x9b\xc4\x83-" + ascii::hex(raw, 4);
  if (!CreateDirectoryW(widen(path_).c_str(), nullptr))
    throw std::runtime_error("CreateDirectoryW " + path_);
}

WinTempDir::~WinTempDir() { removeTree(widen(path_)); }

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value, bool unset) : name_(name) {
  wchar_t buf[32768];
  DWORD n = GetEnvironmentVariableW(widen(name).c_str(), buf, 32768);
  had_ = n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  old_ = narrow(std::wstring(buf, n));
  SetEnvironmentVariableW(widen(name).c_str(), unset ? nullptr : widen(value).c_str());
}

ScopedEnv::~ScopedEnv() {
  SetEnvironmentVariableW(widen(name_).c_str(), had_ ? widen(old_).c_str() : nullptr);
}

bool writeFile(const std::string& path, const std::string& data) {
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  BOOL ok = WriteFile(h, data.data(), DWORD(data.size()), &done, nullptr);
  CloseHandle(h);
  return ok && done == data.size();
}

std::string readFile(const std::string& path) {
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string out;
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(h);
  return out;
}

std::string winPath(const std::string& hostPath) {
  if (hostPath.empty() || hostPath[0] != '/') return hostPath;
  std::string p = "Z:" + hostPath;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace tarnovid::testing
