// bench_server: how fast the loopback server answers, and what a live picture delivers.
//
//   bench_server [--requests N] [--live-seconds S] [--rtsp PATH_TO_tv_rtsp_server]
//
// Runs the real server in this process, with its settings in a temporary folder, and
// measures over real sockets on 127.0.0.1:
// - small answers (/api/progress) on one kept-alive connection, and each on a new
//   connection: the median time per answer of each, and their ratio;
// - with --rtsp, a live picture of the RTSP test server (which needs port 554: run as
//   root or inside `unshare -rn`): the time to the first picture and the pictures per
//   second that reach the client, for the sub-stream and the main stream.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/server.h"
#include "app/state.h"
#include "nvr/nvr.h"
#include "platform/process.h"

namespace {

using namespace tarnovid;
using Clock = std::chrono::steady_clock;

double usSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void answers(const app::Server& srv, int n) {
  std::vector<double> kept, fresh;
  httplib::Client c("127.0.0.1", srv.port());
  c.set_keep_alive(true);
  c.set_default_headers({{"X-Tarnovid-Token", srv.secret()}});
  (void)c.Get("/api/progress");  // the connection is open before the first timing
  for (int i = 0; i < n; ++i) {
    auto t0 = Clock::now();
    auto r = c.Get("/api/progress");
    if (!r || r->status != 200) std::fprintf(stderr, "kept-alive request failed\n");
    kept.push_back(usSince(t0));
  }
  for (int i = 0; i < n; ++i) {
    httplib::Client one("127.0.0.1", srv.port());
    one.set_default_headers({{"X-Tarnovid-Token", srv.secret()}});
    auto t0 = Clock::now();
    auto r = one.Get("/api/progress");
    if (!r || r->status != 200) std::fprintf(stderr, "new-connection request failed\n");
    fresh.push_back(usSince(t0));
  }
  const double k = median(kept), f = median(fresh);
  std::printf(
      "answers (%d each): kept-alive median %.0f us, new connection median %.0f us, "
      "ratio %.2f\n",
      n, k, f, f > 0 ? k / f : 0);
}

// Reads one /live stream for `seconds`: the time to its first picture and the pictures
// per second after it.
void livePicture(const app::Server& srv, const char* q, double seconds) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(srv.port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto t0 = Clock::now();
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::perror("connect");
    return;
  }
  const std::string req = std::string("GET /live?nvr=0&ch=1&q=") + q +
                          " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(srv.port()) +
                          "\r\nX-Tarnovid-Token: " + srv.secret() + "\r\n\r\n";
  (void)!send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  std::string tail;
  int frames = 0;
  double firstMs = -1;
  Clock::time_point first;
  char buf[65536];
  const auto end = t0 + std::chrono::duration<double>(seconds + 10);
  while (Clock::now() < end) {
    if (firstMs >= 0 && std::chrono::duration<double>(Clock::now() - first).count() >= seconds)
      break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    tail.append(buf, static_cast<std::size_t>(n));
    for (std::size_t at; (at = tail.find("--nvrframe")) != std::string::npos;) {
      if (frames++ == 0) {
        first = Clock::now();
        firstMs = usSince(t0) / 1000;
      }
      tail.erase(0, at + 10);
    }
    if (tail.size() > 16) tail.erase(0, tail.size() - 16);
  }
  close(fd);
  const double span =
      firstMs >= 0 ? std::chrono::duration<double>(Clock::now() - first).count() : 0;
  std::printf("live %s: first picture after %.0f ms, %d pictures in %.1f s = %.2f per second\n", q,
              firstMs, frames, span, span > 0 ? (frames - 1) / span : 0);
}

}  // namespace

int main(int argc, char** argv) {
  int requests = 500;
  double liveSeconds = 10;
  std::string rtsp;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--requests")) requests = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--live-seconds")) liveSeconds = std::atof(argv[i + 1]);
    if (!std::strcmp(argv[i], "--rtsp")) rtsp = argv[i + 1];
  }
  const auto cfg =
      std::filesystem::temp_directory_path() / ("tarnovid-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(cfg);
  setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);

  app::Server srv;
  if (!srv.open()) return 1;
  std::thread([&] { srv.serve(); }).detach();
  answers(srv, requests);

  if (!rtsp.empty()) {
    auto source = platform::Child::start(rtsp, {}, platform::Output::pipe);
    char line[128];
    if (!source || (*source)->read(line, sizeof line) <= 0) {
      std::fprintf(stderr, "the RTSP test server did not start\n");
    } else {
      app::setSlot(0, {newNvr("127.0.0.1", "80", "admin", "12345", false), {{1, "Intrare"}}});
      livePicture(srv, "sub", liveSeconds);
      livePicture(srv, "main", liveSeconds);
      (*source)->kill();
      (void)(*source)->wait();
    }
  }
  std::filesystem::remove_all(cfg);
  std::fflush(stdout);
  std::_Exit(0);  // connection threads may still be winding down
}
