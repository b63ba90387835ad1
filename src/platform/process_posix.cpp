#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <system_error>
#include <thread>

#include "platform/paths.h"
#include "platform/posix/fd_io.h"
#include "platform/process.h"
#include "util/mutex.h"

extern char** environ;

namespace tarnovid::platform {
namespace {

std::string signalName(int sig) {
  switch (sig) {
    case SIGKILL:
      return "killed";
    case SIGTERM:
      return "terminated";
    case SIGINT:
      return "interrupt";
    case SIGSEGV:
      return "segmentation fault";
    case SIGABRT:
      return "aborted";
    case SIGPIPE:
      return "broken pipe";
    default:
      return strsignal(sig);
  }
}

Status statusOf(int st) {
  if (WIFEXITED(st)) {
    if (WEXITSTATUS(st) == 0) return {};
    return Err("exit status " + std::to_string(WEXITSTATUS(st)));
  }
  if (WIFSIGNALED(st)) return Err("signal: " + signalName(WTERMSIG(st)), ErrKind::killed);
  return Err("exit status -1");
}

// How long a child lives: with the program (FFmpeg, the folder dialog), or on its own
// (the opener of the browser or file manager, and what it starts).
enum class Lifetime { withProgram, own };

// Everything a child needs, prepared before the fork: after it, the child may only make
// async-signal-safe calls (other threads may hold locks of the allocator).
struct Spawn {
  const char* path;
  char* const* argv;
  int inFd;   // the read end of the pipe with the standard input, or -1 for the null device
  int outFd;  // the pipe's write end for standard output, or -1 for the null device
  Lifetime life;
  pid_t parent;
  // Results.
  pid_t pid = -1;
  int err = 0;  // errno of a failed fork or exec
  bool done = false;
};

// A descriptor that is not one of the three standard streams, so that moving it onto
// them in the child cannot clobber another (the program may have been started with a
// standard stream closed).
int aboveStandardStreams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

[[noreturn]] void execChild(const Spawn& s, int errFd) {
  // The program blocks its termination signals in every thread (they are taken by one
  // thread of its own) and ignores SIGPIPE; the child starts with neither.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, nullptr);
  if (s.life == Lifetime::withProgram) {
    // Killed as soon as the thread that forked it ends. That thread is the spawner,
    // which lives as long as the process, so this is the end of the program, however it
    // comes (a crash or SIGKILL included). A parent that ended before this call is not
    // seen by it: then the child goes at once.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != s.parent) _exit(127);
  } else {
    // Out of the program's session and process group: a Ctrl-C in the program's
    // terminal must not end the user's browser.
    setsid();
  }
  int nul = open("/dev/null", O_RDWR);
  dup2(s.inFd >= 0 ? s.inFd : nul, 0);
  dup2(s.outFd >= 0 ? s.outFd : nul, 1);
  dup2(nul, 2);
  // The child gets its three standard streams and nothing else (the error report below
  // aside, which closes on exec). Sockets and files that the libraries here open
  // without close-on-exec (the HTTP server's listening socket and its connections, the
  // recorder connections) would otherwise live on in the child: a browser started
  // through the opener would hold the page's port after this program ended, and a
  // connection that the server closed would stay open to its peer.
  dup2(errFd, 3);
  fcntl(3, F_SETFD, FD_CLOEXEC);
  if (syscall(SYS_close_range, 4U, ~0U, 0U) != 0)
    for (int fd = 4; fd < 65536; ++fd) close(fd);
  execve(s.path, s.argv, environ);
  int e = errno;
  (void)!write(3, &e, sizeof e);
  _exit(127);
}

// Forks and execs; fills s.pid or s.err. The exec's failure comes back through a pipe
// that closes on a successful exec.
void forkExec(Spawn& s) {
  int errPipe[2];
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    s.err = errno;
    return;
  }
  errPipe[1] = aboveStandardStreams(errPipe[1]);
  pid_t pid = fork();
  if (pid == 0) execChild(s, errPipe[1]);
  int forkErr = errno;
  close(errPipe[1]);
  if (pid < 0) {
    close(errPipe[0]);
    s.err = forkErr;
    return;
  }
  int e = 0;
  ssize_t n;
  while ((n = ::read(errPipe[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  close(errPipe[0]);
  if (n == static_cast<ssize_t>(sizeof e)) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    s.err = e;
    return;
  }
  s.pid = pid;
}

// The one thread that forks the children which end with the program. The kernel ties a
// child's death signal to the thread that forked it, not to the process: forked by a
// request or job thread, a child would be killed as soon as that thread ended (and a
// worker that hands a child to another thread ends early). This thread never ends.
class Spawner {
 public:
  static Spawner& instance() {
    static Spawner* s = new Spawner();  // never destroyed: the thread uses it to the end
    return *s;
  }

  void run(Spawn& s) {
    if (!threadStarted_) return forkExec(s);  // no thread to be had: fork here instead
    MutexLock lk(mu_);
    queue_.push_back(&s);
    wake_.notifyAll();
    while (!s.done) done_.wait(mu_);
  }

 private:
  Spawner() {
    try {
      std::thread([this] { loop(); }).detach();
      threadStarted_ = true;
    } catch (const std::system_error&) {
    }
  }

  [[noreturn]] void loop() {
    for (;;) {
      Spawn* s;
      {
        MutexLock lk(mu_);
        while (queue_.empty()) wake_.wait(mu_);
        s = queue_.front();
        queue_.pop_front();
      }
      forkExec(*s);
      {
        MutexLock lk(mu_);
        s->done = true;
      }
      done_.notifyAll();
    }
  }

  bool threadStarted_ = false;
  Mutex mu_;
  std::deque<Spawn*> queue_ TV_GUARDED_BY(mu_);
  CondVar wake_, done_;
};

struct Started {
  pid_t pid;
  int outFd;  // the pipe's read end, or -1
};

// A pipe that already holds `input`, its write end closed: the read end, or -1 with errno.
int filledPipe(std::string_view input) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  bool ok = writeAll(fds[1], input.data(), input.size());
  int err = errno;
  close(fds[1]);
  if (!ok) {
    close(fds[0]);
    errno = err;
    return -1;
  }
  return aboveStandardStreams(fds[0]);
}

Result<Started> startChild(const std::string& program, const std::vector<std::string>& args,
                           Output out, Lifetime life, std::string_view input = {}) {
  // The search happens here, before the fork; PATH's relative entries are skipped.
  const std::string path = program.find('/') == std::string::npos ? findOnPath(program) : program;
  if (path.empty()) return Err("exec: \"" + program + "\": " + strerror(ENOENT));
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  if (input.size() > Child::kMaxInput) return Err("exec: \"" + program + "\": input too long");
  int inFd = -1;
  if (!input.empty() && (inFd = filledPipe(input)) < 0)
    return Err(std::string("pipe: ") + strerror(errno));
  int pipeFds[2] = {-1, -1};
  if (out == Output::pipe) {
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
      int err = errno;
      if (inFd >= 0) close(inFd);
      return Err(std::string("pipe: ") + strerror(err));
    }
    pipeFds[1] = aboveStandardStreams(pipeFds[1]);
  }
  Spawn s{path.c_str(), argv.data(), inFd, pipeFds[1], life, getpid()};
  if (life == Lifetime::withProgram)
    Spawner::instance().run(s);
  else
    forkExec(s);
  if (inFd >= 0) close(inFd);
  if (pipeFds[1] >= 0) close(pipeFds[1]);
  if (s.pid < 0) {
    if (pipeFds[0] >= 0) close(pipeFds[0]);
    return Err("exec: \"" + program + "\": " + strerror(s.err));
  }
  return Started{s.pid, pipeFds[0]};
}

}  // namespace

Result<std::shared_ptr<Child>> Child::start(const std::string& program,
                                            const std::vector<std::string>& args, Output out,
                                            std::string_view input) {
  auto started = startChild(program, args, out, Lifetime::withProgram, input);
  if (!started) return started;
  std::shared_ptr<Child> c(new Child());
  c->pid_ = started->pid;
  c->outFd_ = started->outFd;
  return c;
}

Child::~Child() {
  if (outFd_ >= 0) close(outFd_);
}

long Child::read(char* buf, std::size_t n) {
  if (outFd_ < 0) return -1;
  for (;;) {
    ssize_t r = ::read(outFd_, buf, n);
    if (r < 0 && errno == EINTR) continue;
    return static_cast<long>(r);
  }
}

bool Child::waitReadable(std::chrono::milliseconds timeout) {
  if (outFd_ < 0) return false;
  pollfd p{outFd_, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, static_cast<int>(timeout.count()));
  } while (r < 0 && errno == EINTR);
  // An error of poll itself is left to read() to report.
  return r != 0;
}

Status Child::wait() {
  {
    MutexLock lk(mu_);
    if (reaped_) return status_;
  }
  // Wait without reaping, so that kill() can still safely signal the id meanwhile.
  siginfo_t info{};
  while (waitid(P_PID, pid_, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  MutexLock lk(mu_);
  if (!reaped_) {
    int st = 0;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    status_ = statusOf(st);
  }
  return status_;
}

std::optional<Status> Child::waitFor(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  int pidFd = -1;
  {
    MutexLock lk(mu_);
    if (reaped_) return status_;
    // Not reaped yet, so the id still names this child (at worst as a zombie), and a
    // process descriptor opened now refers to it and to no later process.
    pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  }
  for (;;) {
    // WNOWAIT leaves the child to wait(), which reaps it under the lock.
    siginfo_t info{};
    int rc = waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT);
    if (rc == 0 && info.si_pid != 0) break;
    if (rc != 0 && errno != EINTR) break;  // nothing left to wait for: let wait() report it
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      if (pidFd >= 0) close(pidFd);
      return std::nullopt;
    }
    if (pidFd >= 0) {
      // The descriptor turns readable when the child ends.
      pollfd p{pidFd, POLLIN, 0};
      (void)poll(&p, 1, static_cast<int>(left.count()));
    } else {
      // Kernels before 5.3 have no process descriptors: look again in a moment.
      usleep(static_cast<useconds_t>(std::min<long long>(left.count(), 5) * 1000));
    }
  }
  if (pidFd >= 0) close(pidFd);
  return wait();
}

void Child::kill() {
  MutexLock lk(mu_);
  if (!reaped_ && pid_ > 0) ::kill(pid_, SIGKILL);
}

void startDetached(const std::string& program, const std::vector<std::string>& args) {
  auto started = startChild(program, args, Output::null, Lifetime::own);
  if (!started) return;
  try {
    std::thread([pid = started->pid] {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to reap it: it stays a zombie until the program ends.
  }
}

Status run(const std::string& program, const std::vector<std::string>& args) {
  auto c = Child::start(program, args, Output::null);
  if (!c) return c;
  return (*c)->wait();
}

}  // namespace tarnovid::platform
