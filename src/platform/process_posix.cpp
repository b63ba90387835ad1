#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/process.h"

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
  if (WIFSIGNALED(st)) return Err("signal: " + signalName(WTERMSIG(st)));
  return Err("exit status -1");
}

// Where a Windows build hides the child's window; POSIX children have none.
void hideWindow(posix_spawnattr_t*) {}

}  // namespace

Result<std::shared_ptr<Child>> Child::start(const std::string& program,
                                            const std::vector<std::string>& args, Output out) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int pipeFds[2] = {-1, -1};
  if (out == Output::pipe && pipe2(pipeFds, O_CLOEXEC) != 0)
    return Err(std::string("pipe: ") + strerror(errno));

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (out == Output::pipe)
    posix_spawn_file_actions_adddup2(&fa, pipeFds[1], 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // The child gets its three standard streams and nothing else. Sockets and files that
  // the libraries here open without close-on-exec (the HTTP server's listening socket
  // and its connections, the recorder connections) would otherwise live on in the child:
  // a browser started through the opener would hold the page's port after this program
  // ended, and a connection that the server closed would stay open to its peer.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t def;
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &def);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  hideWindow(&attr);

  pid_t pid = -1;
  int rc = program.find('/') == std::string::npos
               ? posix_spawnp(&pid, program.c_str(), &fa, &attr, argv.data(), environ)
               : posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (out == Output::pipe) close(pipeFds[1]);
  if (rc != 0) {
    if (out == Output::pipe) close(pipeFds[0]);
    return Err("exec: \"" + program + "\": " + strerror(rc));
  }
  std::shared_ptr<Child> c(new Child());
  c->pid_ = pid;
  c->outFd_ = pipeFds[0];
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
    std::lock_guard<std::mutex> lk(mu_);
    if (reaped_) return status_;
  }
  // Wait without reaping, so that kill() can still safely signal the id meanwhile.
  siginfo_t info{};
  while (waitid(P_PID, pid_, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::lock_guard<std::mutex> lk(mu_);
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
    std::lock_guard<std::mutex> lk(mu_);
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
  std::lock_guard<std::mutex> lk(mu_);
  if (!reaped_ && pid_ > 0) ::kill(pid_, SIGKILL);
}

void startDetached(const std::string& program, const std::vector<std::string>& args) {
  auto c = Child::start(program, args, Output::null);
  if (!c) return;
  std::thread([child = std::move(*c)] { (void)child->wait(); }).detach();
}

Status run(const std::string& program, const std::vector<std::string>& args) {
  auto c = Child::start(program, args, Output::null);
  if (!c) return Err(c.error());
  return (*c)->wait();
}

}  // namespace tarnovid::platform
