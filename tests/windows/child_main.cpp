// A child for the process tests, started by them through the platform layer.
//   echo ARGS...      writes each argument as the C runtime split them, as UTF-8, each
//                     followed by a NUL byte
//   exit N            exits with status N
//   input             copies its standard input to its standard output, to the end
//   sleep             sleeps until killed
//   window            writes "hidden" when it was asked to start with a hidden window
//                     and has no console, else "visible"
//   handle N          writes "inherited" when N is a valid handle in this process
//   grandchild        starts "win_child sleep" as a tied child, writes its process id
//                     and sleeps until killed
//   crypto            limits the DLL search as the program does first thing, then
//                     hashes, draws random bytes and protects a password (bcrypt.dll
//                     and crypt32.dll at work) and writes "ok"
//   plainload NAME    loads the DLL NAME by the system's default search, writes
//                     "loaded" or "not loaded"
//   hold PATH MS      opens PATH the way an antivirus or a player does (others may read
//                     and write it, not remove or rename it), writes "held", keeps it
//                     open MS milliseconds (0: until killed), closes it and writes
//                     "released"
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/crypto.h"
#include "platform/harden.h"
#include "platform/process.h"
#include "platform/protect.h"
#include "platform/windows/win32.h"

namespace {

void out(const std::string& s) {
  DWORD done = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), s.data(), DWORD(s.size()), &done, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using tarnovid::platform::win::narrow;
  if (argc < 2) return 100;
  std::wstring mode = argv[1];
  if (mode == L"crypto") {
    namespace p = tarnovid::platform;
    p::hardenProcess();
    unsigned char r[8];
    auto sealed = p::protect("parola", "");
    auto back = sealed ? p::unprotect(*sealed, "") : sealed;
    const bool ok =
        p::sha256("abc").size() == 32 && p::randomBytes(r, sizeof r) && back && *back == "parola";
    out(ok ? "ok" : "failed");
    return 0;
  }
  if (mode == L"plainload" && argc == 3) {
    out(LoadLibraryW(argv[2]) ? "loaded" : "not loaded");
    return 0;
  }
  if (mode == L"echo") {
    for (int i = 2; i < argc; ++i) out(narrow(argv[i]) + std::string(1, '\0'));
    return 0;
  }
  if (mode == L"exit" && argc == 3) return _wtoi(argv[2]);
  if (mode == L"input") {
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &got, nullptr) && got > 0)
      out(std::string(buf, got));
    return 0;
  }
  if (mode == L"sleep") {
    Sleep(INFINITE);
    return 0;
  }
  if (mode == L"window") {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    GetStartupInfoW(&si);
    bool hidden = (si.dwFlags & STARTF_USESHOWWINDOW) && si.wShowWindow == SW_HIDE &&
                  GetConsoleWindow() == nullptr;
    out(hidden ? "hidden" : "visible");
    return 0;
  }
  if (mode == L"handle" && argc == 3) {
    HANDLE h = reinterpret_cast<HANDLE>(_wcstoui64(argv[2], nullptr, 10));
    DWORD flags = 0;
    out(GetHandleInformation(h, &flags) ? "inherited" : "not inherited");
    return 0;
  }
  if (mode == L"grandchild") {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    auto c = tarnovid::platform::Child::start(narrow(self), {"sleep"});
    if (!c) return 101;
    out(std::to_string((*c)->pid()));
    Sleep(INFINITE);
    return 0;
  }
  if (mode == L"hold" && argc == 4) {
    HANDLE h = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 102;
    out("held");
    const DWORD ms = DWORD(_wtoi(argv[3]));
    Sleep(ms == 0 ? INFINITE : ms);
    CloseHandle(h);
    out("released");
    return 0;
  }
  return 100;
}
