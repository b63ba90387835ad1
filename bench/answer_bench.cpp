// bench_answer: what an offer of compression costs a large answer.
//
//   bench_answer [--rows N] [--reps R]
//
// Runs the real server in this process against a simulated recorder that holds N
// recordings of one camera (20,000 by default) and asks for all of them with
// /api/search, R times each (3 by default) with and without "Accept-Encoding: br" (as
// Chromium sends it), one after the other. Prints the best time of each, the bytes of
// each answer and the ratio of the times (goal: no more than 1.5).
#include <httplib.h>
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
#include "sim.h"

namespace {

using namespace tarnovid;
using Clock = std::chrono::steady_clock;

std::string isoTime(int secondsOfDay) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "2024-03-05T%02d:%02d:%02dZ", secondsOfDay / 3600,
                secondsOfDay / 60 % 60, secondsOfDay % 60);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 20000, reps = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--rows")) rows = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--reps")) reps = std::atoi(argv[i + 1]);
  }
  const auto cfgDir =
      std::filesystem::temp_directory_path() / ("tarnovid-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(cfgDir);
  setenv("XDG_CONFIG_HOME", cfgDir.c_str(), 1);

  sim::DeviceConfig dc;
  const int step = std::max(1, 86399 / std::max(rows, 1));
  for (int i = 0; i < rows; ++i)
    dc.recordings.push_back(
        {1, isoTime(i * step), isoTime(i * step + step), "r" + std::to_string(i), 1000, ""});
  sim::Device dev(dc);
  if (std::string e = dev.start(); !e.empty()) {
    std::fprintf(stderr, "simulator: %s\n", e.c_str());
    return 1;
  }
  app::Server srv;
  if (!srv.open()) return 1;
  std::thread([&] { srv.serve(); }).detach();
  app::setSlot(
      0, {newNvr("127.0.0.1", dev.portText(), "admin", "Parola.123", false), {{1, "Camera 1"}}});

  const std::string body =
      R"({"Cams":[{"Nvr":0,"ID":1}],"From":"2024-03-05T00:00","To":"2024-03-06T00:00",)"
      R"("Offs":[0,0,0,0]})";
  double best[2] = {1e18, 1e18};
  std::size_t bytes[2] = {0, 0};
  std::string encoding[2];
  for (int r = 0; r < reps; ++r) {
    for (int br = 0; br < 2; ++br) {
      httplib::Client c("127.0.0.1", srv.port());
      c.set_read_timeout(300, 0);
      c.set_decompress(false);
      httplib::Headers h = {{"X-Tarnovid-Token", srv.secret()}};
      if (br) h.emplace("Accept-Encoding", "gzip, deflate, br");
      const auto t0 = Clock::now();
      auto res = c.Post("/api/search", h, body, "application/json");
      const double s = std::chrono::duration<double>(Clock::now() - t0).count();
      if (!res || res->status != 200) {
        std::fprintf(stderr, "search failed\n");
        return 1;
      }
      best[br] = std::min(best[br], s);
      bytes[br] = res->body.size();
      encoding[br] = res->get_header_value("Content-Encoding");
    }
  }
  std::printf("%d rows, best of %d\n", rows, reps);
  std::printf("  without an offer: %.3f s, %zu bytes\n", best[0], bytes[0]);
  std::printf("  offering br:      %.3f s, %zu bytes%s%s\n", best[1], bytes[1],
              encoding[1].empty() ? "" : ", Content-Encoding ", encoding[1].c_str());
  std::printf("  ratio %.2f (goal: no more than 1.5)\n", best[0] > 0 ? best[1] / best[0] : 0);
  std::filesystem::remove_all(cfgDir);
  std::fflush(stdout);
  std::_Exit(0);  // the server's threads are still running
}
