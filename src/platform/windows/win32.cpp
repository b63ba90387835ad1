#include "platform/windows/win32.h"

#include <windows.h>

#include "platform/paths.h"
#include "util/utf8.h"

namespace tarnovid::platform::win {
namespace {

constexpr wchar_t kReplacement = 0xFFFD;

// Closes a HANDLE at the end of its scope unless released.
class Owned {
 public:
  explicit Owned(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Owned() {
    if (h_) CloseHandle(h_);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  HANDLE get() const { return h_; }
  void reset(HANDLE h) {
    if (h_) CloseHandle(h_);
    h_ = h;
  }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }

 private:
  HANDLE h_;
};

// The null device, inheritable, for reading or for writing.
HANDLE openNull(DWORD access) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0,
                     nullptr);
}

// The job object that holds every tied child. It is closed only when this process ends,
// however it ends, and then the system kills what is still in it: no FFmpeg outlives
// the program, even one killed from the task manager.
HANDLE childJob() {
  static HANDLE job = [] {
    HANDLE j = CreateJobObjectW(nullptr, nullptr);
    if (!j) return HANDLE(nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(j, JobObjectExtendedLimitInformation, &info, sizeof info)) {
      CloseHandle(j);
      return HANDLE(nullptr);
    }
    return j;
  }();
  return job;
}

bool needsQuotes(std::string_view arg) {
  return arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

}  // namespace

std::wstring widen(std::string_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    char32_t c = utf8::decode(s, i, len);
    i += len;
    if (c == utf8::kBad) {
      out += kReplacement;
    } else if (c >= 0x10000) {
      c -= 0x10000;
      out += wchar_t(0xD800 + (c >> 10));
      out += wchar_t(0xDC00 + (c & 0x3FF));
    } else {
      out += wchar_t(c);
    }
  }
  return out;
}

std::string narrow(std::wstring_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    utf8::append(out, c);
  }
  return out;
}

std::string errorText(unsigned long code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring w = n && buf ? std::wstring(buf, n) : std::wstring();
  if (buf) LocalFree(buf);
  while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ')) w.pop_back();
  if (w.empty()) return "error " + std::to_string(code);
  return narrow(w);
}

void appendQuoted(std::wstring& out, std::string_view arg) {
  const std::wstring w = widen(arg);
  if (!needsQuotes(arg)) {
    out += w;
    return;
  }
  out += L'"';
  std::size_t slashes = 0;
  for (wchar_t c : w) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them: then each one is doubled and
    // the quote itself escaped.
    out.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(2 * slashes, L'\\');  // before the closing quote
  out += L'"';
}

ErrKind errorKind(unsigned long code) {
  switch (code) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return ErrKind::exists;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ErrKind::noSpace;
    case ERROR_ACCESS_DENIED:
      return ErrKind::noAccess;
    case ERROR_WRITE_PROTECT:
      return ErrKind::readOnly;
    case ERROR_FILENAME_EXCED_RANGE:
      return ErrKind::nameTooLong;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ErrKind::notFound;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return ErrKind::busy;
    default:
      return ErrKind::io;
  }
}

std::wstring commandLine(const std::string& program, const std::vector<std::string>& args) {
  // The program name follows a simpler rule (no escapes: a quote only opens or closes);
  // a path cannot hold a quote, so quoting it whole is always right.
  std::wstring line = L"\"" + widen(program) + L"\"";
  for (const std::string& a : args) {
    line += L' ';
    appendQuoted(line, a);
  }
  return line;
}

Result<Spawned> spawn(const std::string& program, const std::vector<std::string>& args,
                      Window window, Lifetime lifetime, Output out, std::string_view input) {
  const auto fail = [&](DWORD code) {
    return Err("exec: \"" + program + "\": " + errorText(code));
  };
  std::string exe = program;
  if (program.find_first_of("\\/") == std::string::npos) {
    exe = findOnPath(program);
    if (exe.empty()) return fail(ERROR_FILE_NOT_FOUND);
  }

  Owned in;
  if (input.empty()) {
    in.reset(openNull(GENERIC_READ));
  } else {
    // The input is written whole before the child starts: it fits the pipe's buffer.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &sa, 1 << 16)) return fail(GetLastError());
    in.reset(r);
    Owned writeEnd(w);
    SetHandleInformation(w, HANDLE_FLAG_INHERIT, 0);
    DWORD done = 0;
    if (input.size() > 0xFFFF ||
        !WriteFile(w, input.data(), static_cast<DWORD>(input.size()), &done, nullptr) ||
        done != input.size())
      return fail(ERROR_WRITE_FAULT);
  }
  Owned nul(openNull(GENERIC_WRITE));
  if (!in.get() || !nul.get()) return fail(GetLastError());
  Owned pipeRead, pipeWrite;
  if (out == Output::pipe) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &sa, 1 << 16)) return fail(GetLastError());
    pipeRead.reset(r);
    pipeWrite.reset(w);
    // Only the write end goes to the child.
    SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
  }
  HANDLE stdOut = out == Output::pipe ? pipeWrite.get() : nul.get();

  // Of all inheritable handles of this process (sockets, files, other children's pipes
  // made meanwhile on other threads), the child gets exactly its three standard ones.
  HANDLE inherit[3] = {in.get(), stdOut, nul.get()};
  DWORD nInherit = stdOut == nul.get() ? 2 : 3;
  SIZE_T attrSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
  std::vector<unsigned char> attrBuf(attrSize);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize)) return fail(GetLastError());
  struct AttrGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST a;
    ~AttrGuard() { DeleteProcThreadAttributeList(a); }
  } attrGuard{attrs};
  if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                 nInherit * sizeof(HANDLE), nullptr, nullptr))
    return fail(GetLastError());

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in.get();
  si.StartupInfo.hStdOutput = stdOut;
  si.StartupInfo.hStdError = nul.get();
  si.lpAttributeList = attrs;
  DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT;
  if (window == Window::hidden) {
    si.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = SW_HIDE;
    flags |= CREATE_NO_WINDOW;
  }
  HANDLE job = lifetime == Lifetime::tied ? childJob() : nullptr;
  // A tied child starts suspended and runs only once it is in the job, so that not even
  // its first instructions can start a grandchild outside it.
  if (job) flags |= CREATE_SUSPENDED;

  std::wstring wexe = widen(exe);
  std::wstring line = commandLine(exe, args);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(wexe.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                      &si.StartupInfo, &pi))
    return fail(GetLastError());
  Owned thread(pi.hThread);
  Owned process(pi.hProcess);
  if (job) {
    if (!AssignProcessToJobObject(job, pi.hProcess)) {
      DWORD code = GetLastError();
      TerminateProcess(pi.hProcess, 1);
      return fail(code);
    }
    ResumeThread(pi.hThread);
  }
  Spawned s;
  s.process = process.release();
  s.outputRead = pipeRead.release();
  s.pid = pi.dwProcessId;
  return s;
}

}  // namespace tarnovid::platform::win
