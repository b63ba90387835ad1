// Children on Windows: CreateProcessW with a command line quoted by the C runtime's
// rules, hidden, with only the three standard handles inherited, and in this process's
// job object so that none outlives the program (see win32.h).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>

#include "platform/process.h"
#include "platform/windows/win32.h"

namespace tarnovid::platform {

Result<std::shared_ptr<Child>> Child::start(const std::string& program,
                                            const std::vector<std::string>& args, Output out,
                                            std::string_view input) {
  if (input.size() > kMaxInput) return Err("exec: \"" + program + "\": input too long");
  auto s = win::spawn(program, args, win::Window::hidden, win::Lifetime::tied, out, input);
  if (!s) return s;
  std::shared_ptr<Child> c(new Child());
  c->pid_ = static_cast<int>(s->pid);
  c->process_ = reinterpret_cast<std::intptr_t>(s->process);
  if (s->outputRead) {
    c->outFd_ = _open_osfhandle(reinterpret_cast<intptr_t>(s->outputRead), _O_RDONLY | _O_BINARY);
    if (c->outFd_ < 0) CloseHandle(s->outputRead);
  }
  return c;
}

Child::~Child() {
  if (outFd_ >= 0) _close(outFd_);  // closes the pipe's HANDLE too
  if (process_) CloseHandle(reinterpret_cast<HANDLE>(process_));
}

long Child::read(char* buf, std::size_t n) {
  if (outFd_ < 0) return -1;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(outFd_));
  DWORD got = 0;
  DWORD want = n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(n);
  if (ReadFile(h, buf, want, &got, nullptr)) return static_cast<long>(got);
  // The child closing its end (by exiting) is the end of the stream.
  return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

bool Child::waitReadable(std::chrono::milliseconds timeout) {
  if (outFd_ < 0) return false;
  // An anonymous pipe cannot be waited on; its fill level is looked at instead, often
  // enough that a live picture's frames pass without a noticeable delay.
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(outFd_));
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    DWORD avail = 0;
    // A failing peek means the child's end is closed: read() reports the end.
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr) || avail > 0) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    Sleep(5);
  }
}

Status Child::wait() {
  {
    MutexLock lk(mu_);
    if (reaped_) return status_;
  }
  // The HANDLE stays valid until the destructor, so waiting needs no lock and kill()
  // meanwhile can never reach another process that got the same id.
  HANDLE h = reinterpret_cast<HANDLE>(process_);
  WaitForSingleObject(h, INFINITE);
  DWORD code = 0;
  Status st;
  if (!GetExitCodeProcess(h, &code))
    st = Err("exit status -1");
  else if (code != 0)
    st = Err("exit status " + std::to_string(code));
  MutexLock lk(mu_);
  if (!reaped_) {
    reaped_ = true;
    status_ = st;
  }
  return status_;
}

std::optional<Status> Child::waitFor(std::chrono::milliseconds timeout) {
  {
    MutexLock lk(mu_);
    if (reaped_) return status_;
  }
  const auto ms = std::clamp<long long>(timeout.count(), 0, INFINITE - 1);
  if (WaitForSingleObject(reinterpret_cast<HANDLE>(process_), static_cast<DWORD>(ms)) ==
      WAIT_TIMEOUT)
    return std::nullopt;
  return wait();
}

void Child::kill() {
  MutexLock lk(mu_);
  if (!reaped_ && process_) TerminateProcess(reinterpret_cast<HANDLE>(process_), 1);
}

void startDetached(const std::string& program, const std::vector<std::string>& args) {
  auto s = win::spawn(program, args, win::Window::hidden, win::Lifetime::detached, Output::null);
  if (s) CloseHandle(s->process);  // nothing to reap on Windows
}

Status run(const std::string& program, const std::vector<std::string>& args) {
  auto c = Child::start(program, args, Output::null);
  if (!c) return c;
  return (*c)->wait();
}

}  // namespace tarnovid::platform
