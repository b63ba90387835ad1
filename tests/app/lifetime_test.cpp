// When the process ends: the watchdog's decision as a table, and the real program
// ending after a goodbye and after the quit request.
#include "app/lifetime.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process.h"
#include "sim.h"
#include "support/fake_tools.h"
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

// The real program in a sandbox: its own settings and temporary folders, and an
// `xdg-open` first on PATH that only records the address it was given.
class Program {
 public:
  Program() {
    std::string bin = dir_.str() + "/bin";
    mkdir(bin.c_str(), 0755);
    opened_ = dir_.str() + "/opened.txt";
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << opened_ << "'\n";
    chmod((bin + "/xdg-open").c_str(), 0755);
    // The child takes the environment at its start; this process gets its own back.
    testing::ScopedEnv path("PATH",
                            bin + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"));
    testing::ScopedEnv config("XDG_CONFIG_HOME", dir_.str());
    auto c = platform::Child::start(TARNOVID_BINARY_DIR "/tarnovid", {}, platform::Output::pipe);
    if (!c) throw std::runtime_error(c.error());
    child_ = *c;
    line_ = readLine();
  }
  ~Program() {
    child_->kill();
    (void)child_->wait();
  }
  const std::string& line() const { return line_; }
  int port() const { return std::stoi(line_.substr(line_.rfind(':') + 1)); }
  std::string opened() const {
    std::ifstream in(opened_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Waits up to `limit` for the program to end; its exit status, or -1 if still running.
  int waitExit(std::chrono::milliseconds limit) {
    auto end = steady_clock::now() + limit;
    while (steady_clock::now() < end) {
      siginfo_t info{};
      if (waitid(P_PID, child_->pid(), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == child_->pid()) {
        Status s = child_->wait();
        return s ? 0 : std::stoi(s.error().substr(s.error().rfind(' ') + 1));
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }
  httplib::Client client() const { return httplib::Client("127.0.0.1", port()); }

 private:
  std::string readLine() {
    std::string s;
    char ch;
    pollfd p{child_->outputFd(), POLLIN, 0};
    while (poll(&p, 1, 5000) > 0 && child_->read(&ch, 1) == 1 && ch != '\n') s += ch;
    return s;
  }
  testing::TempDir dir_;
  std::string opened_;
  std::shared_ptr<platform::Child> child_;
  std::string line_;
};

TEST(Program, PrintsItsAddressAndOpensIt) {
  Program a, b;
  ASSERT_EQ(a.line().rfind("Deschid http://127.0.0.1:", 0), 0u) << a.line();
  EXPECT_EQ(a.line().back(), '/');
  EXPECT_NE(a.port(), b.port());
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
