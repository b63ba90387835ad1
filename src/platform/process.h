// Child processes, started directly from an argument vector (never through a shell).
//
// Thread-safety: a Child may be waited for on one thread and killed from another; kill()
// never signals a process id that has already been reaped, so a reused id is never hit.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/mutex.h"
#include "util/result.h"

namespace tarnovid::platform {

enum class Output { null, pipe };

class Child {
 public:
  // Starts `program` with `args` (not including the program itself). A program name
  // without a "/" is looked up on PATH. Standard error is the null device; standard
  // output is the null device or a pipe readable through read(). Standard input holds
  // `input` and then ends (the null device when `input` is empty): a way to hand the
  // child what must stay off its command line, which every user of the machine can
  // read. It goes through a pipe, never a file; at most kMaxInput bytes.
  // The child gets no window where the platform would give it one. It
  // never outlives the program: on Linux it is killed as soon as the program ends,
  // however the program ends (killed outright included).
  static Result<std::shared_ptr<Child>> start(const std::string& program,
                                              const std::vector<std::string>& args,
                                              Output out = Output::null,
                                              std::string_view input = {});
  // What a pipe takes without a reader on every system: the input is written whole
  // before the child starts.
  static constexpr std::size_t kMaxInput = 4096;
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads from the child's standard output: the byte count, 0 at its end, -1 on error.
  long read(char* buf, std::size_t n);
  // Waits at most `timeout` for the standard output pipe to be readable: true when it
  // holds data or has ended (read() then returns at once), false at the time-out or
  // without a pipe.
  bool waitReadable(std::chrono::milliseconds timeout);
  // Waits for the child to end. Error "exit status N" for a non-zero exit and
  // "signal: NAME" for a child ended by a signal. Only the first call waits.
  Status wait();
  // Waits at most `timeout` for the child to end: then its status as wait() reports it
  // (the child is reaped), else nullopt while it still runs. Returns as soon as the child
  // ends, not only at the end of the timeout. Call it from one thread at a time, and not
  // while another thread is in wait().
  std::optional<Status> waitFor(std::chrono::milliseconds timeout);
  // Kills the child (SIGKILL) unless it has already been reaped.
  void kill();
  int pid() const { return pid_; }

 private:
  Child() = default;
  int pid_ = -1;
  int outFd_ = -1;             // on Windows a C runtime descriptor over the pipe's HANDLE
  std::intptr_t process_ = 0;  // on Windows the process HANDLE
  Mutex mu_;
  bool reaped_ TV_GUARDED_BY(mu_) = false;
  Status status_ TV_GUARDED_BY(mu_);
};

// Starts `program` with its standard streams on the null device and does not wait for
// it; it is reaped in the background, so it leaves no zombie. Failures are ignored. It
// and what it starts (the user's browser or file manager) outlive the program, in a
// session of their own, out of reach of a Ctrl-C in the program's terminal.
void startDetached(const std::string& program, const std::vector<std::string>& args);

// Runs `program` to its end with its output on the null device.
Status run(const std::string& program, const std::vector<std::string>& args);

}  // namespace tarnovid::platform
