// When the process ends: the watchdog's decision as a table, and the real program
// ending after a goodbye and after the quit request.
#include "app/lifetime.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/process.h"
#include "sim.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace tarnovid {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

TEST(PageGone, Table) {
  const auto t0 = steady_clock::time_point{} + 1000h;
  struct Case {
    const char* name;
    std::chrono::milliseconds sincePing;
    std::optional<std::chrono::milliseconds> sinceBye;
    bool gone;
  } cases[] = {
      {"fresh ping", 0ms, std::nullopt, false},
      {"ping silence exactly 120 s", 120000ms, std::nullopt, false},
      {"ping silence just over 120 s", 120001ms, std::nullopt, true},
      {"goodbye exactly 4 s ago", 1000ms, 4000ms, false},
      {"goodbye just over 4 s ago", 1000ms, 4001ms, true},
      {"goodbye 3 s ago, old ping", 200000ms, 3000ms, true},
      {"goodbye long ago", 5000ms, 60000ms, true},
  };
  for (const auto& c : cases) {
    std::optional<steady_clock::time_point> bye;
    if (c.sinceBye) bye = t0 - *c.sinceBye;
    EXPECT_EQ(app::pageGone(t0, t0 - c.sincePing, bye), c.gone) << c.name;
  }
}

using testing::Program;

TEST(Program, PrintsItsAddressAndOpensIt) {
  Program a, b;
  const std::string prefix = "Deschid http://127.0.0.1:" + std::to_string(a.port()) + "/?t=";
  ASSERT_EQ(a.line().rfind(prefix, 0), 0u) << a.line();
  EXPECT_EQ(a.secret().size(), 48u);
  EXPECT_EQ(a.secret().find_first_not_of("0123456789abcdef"), std::string::npos) << a.secret();
  EXPECT_NE(a.port(), b.port());
  EXPECT_NE(a.secret(), b.secret());
  auto end = steady_clock::now() + 5s;
  while (a.opened().empty() && steady_clock::now() < end) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(a.opened(), a.line().substr(8) + "\n");
}

TEST(Program, EndsAboutFourSecondsAfterAGoodbye) {
  Program p;
  auto c = p.client();
  ASSERT_TRUE(c.Post("/api/bye", "", "text/plain"));
  auto t0 = steady_clock::now();
  EXPECT_EQ(p.waitExit(10s), 0);
  auto took = steady_clock::now() - t0;
  EXPECT_GT(took, 3900ms);  // never before the grace has passed
}

TEST(Program, PingAfterGoodbyeKeepsItAlive) {
  Program p;
  auto c = p.client();
  ASSERT_TRUE(c.Post("/api/bye", "", "text/plain"));
  std::this_thread::sleep_for(3s);
  ASSERT_TRUE(c.Post("/api/ping", "{}", "application/json"));
  EXPECT_EQ(p.waitExit(3s), -1);
  ASSERT_TRUE(c.Post("/api/quit", "{}", "application/json"));
  EXPECT_EQ(p.waitExit(5s), 0);
}

// A page closed during a download: the program stays until the job has ended, then goes.
TEST(Program, StaysWhileADownloadRunsThenEnds) {
  sim::DeviceConfig cfg;
  sim::Recording rec;
  rec.camera = 1;
  rec.start = "2024-03-05T07:00:00Z";
  rec.end = "2024-03-05T07:10:00Z";
  rec.name = "rec1";
  rec.size = 2000000;
  cfg.recordings.push_back(rec);
  cfg.download.bytesPerSecond = 250000;  // about 8 s for the whole recording
  sim::Device device(cfg);
  ASSERT_EQ(device.start(), "");

  Program p;
  testing::TempDir out;
  auto c = p.client();
  auto res = c.Post("/api/connect",
                    R"({"Idx":0,"Host":"127.0.0.1","Port":")" + device.portText() +
                        R"(","User":"admin","Pass":"Parola.123"})",
                    "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  res = c.Post("/api/download",
               R"({"Dir":")" + out.str() +
                   R"(","Clips":[{"cam":"Intrare","start":"2024-03-05T07:00:00Z",)"
                   R"("end":"2024-03-05T07:10:00Z","uri":"rec1","nvr":0}]})",
               "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->body, "{\"ok\":true}\n");
  ASSERT_TRUE(c.Post("/api/bye", "", "text/plain"));

  EXPECT_EQ(p.waitExit(6s), -1) << "ended while the download was running";
  EXPECT_EQ(p.waitExit(30s), 0);
  EXPECT_TRUE(std::filesystem::exists(out.path() / "Intrare_2024-03-05_07-00-00.mp4"));
}

TEST(Program, QuitRepliesBeforeItEnds) {
  Program p;
  auto c = p.client();
  auto res = c.Get("/api/quit");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "{\"ok\":true}\n");
  EXPECT_EQ(p.waitExit(5s), 0);
}

}  // namespace
}  // namespace tarnovid
