#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <thread>

#include "platform/signals.h"

namespace tarnovid::platform {

void onEndRequest(std::function<void()> handler) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  // Blocked in this thread and, by inheritance, in every thread started later; children
  // get an empty mask again (process_posix.cpp).
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  try {
    std::thread([set, handler = std::move(handler)] {
      for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        // On a thread of its own, so that a second request reaches the handler while
        // the first is still ending the program.
        try {
          std::thread(handler).detach();
        } catch (const std::system_error&) {
          handler();
        }
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to take them: the signals end the program as they would by default.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
}

}  // namespace tarnovid::platform
