// Helpers shared by the Windows side of the platform layer (the *_windows.cpp files):
// UTF-8 and UTF-16 conversion, the system's error messages, and starting a child process
// from an argument vector. Not for use outside src/platform.
//
// Thread-safety: every function may run on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "util/result.h"

namespace tarnovid::platform::win {

// UTF-8 to UTF-16; each byte that is not valid UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view s);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view s);

// The system's message for error code `code` (GetLastError), without the line break
// that ends it; "error N" when the system has none.
std::string errorText(unsigned long code);

// The kind of a failed file operation for system error `code`: one of the causes callers
// decide on (exists, noSpace, busy, ...) when it is one of them, else plain io.
ErrKind errorKind(unsigned long code);

// The command line that hands `args` to a program unchanged when the C runtime splits
// it (the rules of CommandLineToArgvW): `program` first, quoted when it holds a blank,
// then each argument, quoted when it is empty or holds a blank or a quote, with the
// backslashes before a quote or the closing quote doubled.
std::wstring commandLine(const std::string& program, const std::vector<std::string>& args);
// One argument quoted as above, appended to `out`.
void appendQuoted(std::wstring& out, std::string_view arg);

// How spawn() starts a child.
enum class Window { hidden, shown };  // hidden: SW_HIDE and CREATE_NO_WINDOW
enum class Lifetime {
  tied,      // in the job object of this process: it ends when this process ends
  detached,  // outlives this process (the browser opener, Explorer)
};

struct Spawned {
  void* process = nullptr;     // the process HANDLE, owned by the caller
  void* outputRead = nullptr;  // the read end of its standard output, or null
  unsigned long pid = 0;
};

// Starts `program` (a full path, or a name looked up with findOnPath) with `args`. Its
// standard error is the null device, its standard output the null device or, with
// Output::pipe, a pipe whose read end is returned, its standard input a pipe that holds
// `input` and then ends (the null device when `input` is empty; at most
// Child::kMaxInput bytes). The child inherits these three handles and no other.
// Errors: "exec: \"PROGRAM\": reason".
Result<Spawned> spawn(const std::string& program, const std::vector<std::string>& args,
                      Window window, Lifetime lifetime, Output out, std::string_view input = {});

}  // namespace tarnovid::platform::win
