// When the process ends: the watchdog's decision as a table, and the real program
// ending after a goodbye and after the quit request.
#include "app/lifetime.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/process.h"
#include "sim.h"
#include "support/fake_tools.h"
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

std::string modeOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "missing";
  char buf[8];
  std::snprintf(buf, sizeof buf, "%o", static_cast<unsigned>(st.st_mode & 07777));
  return buf;
}

// The address with the secret goes to the browser through a file that only this user
// can read, never on a command line, which every user of the machine can read.
TEST(Program, PrintsItsAddressAndOpensItThroughAPrivateFile) {
  Program a, b;
  const std::string prefix = "Deschid http://127.0.0.1:" + std::to_string(a.port()) + "/?t=";
  ASSERT_EQ(a.line().rfind(prefix, 0), 0u) << a.line();
  EXPECT_EQ(a.secret().size(), 48u);
  EXPECT_EQ(a.secret().find_first_not_of("0123456789abcdef"), std::string::npos) << a.secret();
  EXPECT_NE(a.port(), b.port());
  EXPECT_NE(a.secret(), b.secret());
  auto end = steady_clock::now() + 5s;
  while (a.opened().empty() && steady_clock::now() < end) std::this_thread::sleep_for(20ms);

  // The stand-in opener noted its whole argument list.
  std::string opened = a.opened();
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(opened.find(a.secret()), std::string::npos) << opened;
  opened.pop_back();
  ASSERT_EQ(opened.rfind("file://", 0), 0u) << opened;
  opened.erase(0, 7);
  EXPECT_EQ(std::filesystem::path(opened).parent_path(), a.runDir()) << opened;
  EXPECT_EQ(modeOf(a.runDir()), "700");
  EXPECT_EQ(modeOf(opened), "600");
  const std::string page = testing::fileBytes(opened);
  EXPECT_NE(page.find("content=\"0;url=" + a.line().substr(8) + "\""), std::string::npos) << page;
  EXPECT_NE(page.find("<meta name=\"referrer\" content=\"no-referrer\">"), std::string::npos);

  // Gone with the program.
  auto c = a.client();
  ASSERT_TRUE(c.Post("/api/quit", "{}", "application/json"));
  EXPECT_EQ(a.waitExit(10s), 0);
  EXPECT_EQ(modeOf(opened), "missing");
}

// Without a private XDG_RUNTIME_DIR, a folder of the program's own in the temporary
// folder, never one that someone else made or linked there.
TEST(PrivateRunDir, FallsBackToAFolderOfItsOwn) {
  testing::TempDir tmp;
  const std::string open = tmp.str() + "/open";
  std::filesystem::create_directory(open);  // 0755: others may look in
  testing::ScopedEnv run("XDG_RUNTIME_DIR", open);
  testing::ScopedEnv tmpdir("TMPDIR", tmp.str());
  const std::string own = tmp.str() + "/tarnovid-" + std::to_string(geteuid());
  EXPECT_EQ(platform::privateRunDir(), own);
  EXPECT_EQ(modeOf(own), "700");
  EXPECT_EQ(platform::privateRunDir(), own) << "found again";

  std::filesystem::permissions(own, std::filesystem::perms::all);
  EXPECT_EQ(platform::privateRunDir(), "") << "opened up by someone";
  std::filesystem::remove(own);
  std::filesystem::create_directory_symlink(open, own);
  EXPECT_EQ(platform::privateRunDir(), "") << "a link in its place";
  testing::ScopedEnv relative("TMPDIR", "tmp");
  testing::ScopedEnv none("XDG_RUNTIME_DIR", std::nullopt);
  EXPECT_EQ(platform::privateRunDir(), "");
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

// A recording of 2 MB that the device sends at 250 kB/s, about 8 s for the whole.
std::unique_ptr<sim::Device> slowDevice(std::int64_t bytesPerSecond = 250000) {
  sim::DeviceConfig cfg;
  sim::Recording rec;
  rec.camera = 1;
  rec.start = "2024-03-05T07:00:00Z";
  rec.end = "2024-03-05T07:10:00Z";
  rec.name = "rec1";
  rec.size = 2000000;
  cfg.recordings.push_back(rec);
  cfg.download.bytesPerSecond = bytesPerSecond;
  auto d = std::make_unique<sim::Device>(cfg);
  EXPECT_EQ(d->start(), "");
  return d;
}

// Connects slot 0 of the program to `device` and starts the download of its recording.
void startDownload(const Program& p, const sim::Device& device, const std::string& dir) {
  auto c = p.client();
  auto res = c.Post("/api/connect",
                    R"({"Idx":0,"Host":"127.0.0.1","Port":")" + device.portText() +
                        R"(","User":"admin","Pass":"Parola.123"})",
                    "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  res = c.Post("/api/download",
               R"({"Dir":")" + dir +
                   R"(","Clips":[{"cam":"Intrare","start":"2024-03-05T07:00:00Z",)"
                   R"("end":"2024-03-05T07:10:00Z","uri":"rec1","nvr":0}]})",
               "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->body, "{\"ok\":true}\n");
}

// A page closed during a download: the program stays until the job has ended, then goes.
TEST(Program, StaysWhileADownloadRunsThenEnds) {
  auto device = slowDevice();

  Program p;
  testing::TempDir out;
  ASSERT_NO_FATAL_FAILURE(startDownload(p, *device, out.str()));
  auto c = p.client();
  ASSERT_TRUE(c.Post("/api/bye", "", "text/plain"));

  EXPECT_EQ(p.waitExit(6s), -1) << "ended while the download was running";
  EXPECT_EQ(p.waitExit(30s), 0);
  // The device's bytes are no video: the recording is kept as sent, named for that.
  EXPECT_TRUE(std::filesystem::exists(out.path() / "Intrare_2024-03-05_07-00-00.mpg"));
}

bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  const auto until = steady_clock::now() + limit;
  while (!cond()) {
    if (steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Whether process `pid` exists and has not ended (a zombie has).
bool alive(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(f, line)) return false;
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The fields of /proc/PID/stat after the command name: state, ppid, pgrp, session, ...
std::vector<std::string> statFields(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(f, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::vector<std::string> out;
  for (std::string w; rest >> w;) out.push_back(w);
  return out;
}

int pidIn(const std::string& file) { return std::atoi(testing::fileBytes(file).c_str()); }

// A logout, a Ctrl-C or the quit button in the middle of a transfer: the program asks the
// job to stop, waits for it, and leaves no partial file behind.
TEST(Program, EndingDuringADownloadStopsTheJobAndLeavesNothing) {
  struct Case {
    const char* name;
    std::function<void(const Program&)> end;
  } cases[] = {
      {"SIGTERM", [](const Program& p) { kill(p.pid(), SIGTERM); }},
      {"SIGINT", [](const Program& p) { kill(p.pid(), SIGINT); }},
      {"quit button", [](const Program& p) { EXPECT_TRUE(p.client().Post("/api/quit")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto device = slowDevice();
    Program p;
    testing::TempDir out;
    ASSERT_NO_FATAL_FAILURE(startDownload(p, *device, out.str()));
    ASSERT_TRUE(eventually(
        [&] {
          // The transfer arrives in the job's work folder inside the save folder.
          for (const auto& e : std::filesystem::recursive_directory_iterator(out.path()))
            if (e.is_regular_file() && e.file_size() > 0) return true;
          return false;
        },
        10s))
        << "the transfer never began";
    c.end(p);
    EXPECT_EQ(p.waitExit(15s), 0);
    EXPECT_EQ(testing::entries(out.path()), std::vector<std::string>{});
  }
}

// The program killed outright while FFmpeg converts: FFmpeg goes with it. The browser
// opener's child, though, is the user's and stays.
TEST(Program, AKilledProgramTakesItsFFmpegAlongButNotTheBrowser) {
  testing::TempDir marks;
  const std::string ffmpegPid = marks.str() + "/ffmpeg.pid";
  const std::string openerPid = marks.str() + "/opener.pid";
  // A conversion that never ends, and an opener that stays like a browser.
  Program p({{"ffmpeg", "echo $$ > '" + ffmpegPid + ".tmp' && mv '" + ffmpegPid + ".tmp' '" +
                            ffmpegPid + "'\nexec sleep 120"},
             {"xdg-open", "echo $$ > '" + openerPid + ".tmp' && mv '" + openerPid + ".tmp' '" +
                              openerPid + "'\nexec sleep 120"}});
  auto device = slowDevice(0);
  testing::TempDir out;
  ASSERT_NO_FATAL_FAILURE(startDownload(p, *device, out.str()));
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(ffmpegPid); }, 20s));
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(openerPid); }, 10s));
  const int ffmpeg = pidIn(ffmpegPid), opener = pidIn(openerPid);
  ASSERT_EQ(statFields(ffmpeg).at(1), std::to_string(p.pid())) << "FFmpeg is the program's child";
  // The opener left the program's session, so a Ctrl-C in its terminal cannot reach it.
  EXPECT_NE(statFields(opener).at(3), statFields(p.pid()).at(3));

  kill(p.pid(), SIGKILL);
  EXPECT_EQ(p.waitExit(10s), -2);
  EXPECT_TRUE(eventually([&] { return !alive(ffmpeg); }, 5s)) << "FFmpeg outlived the program";
  // Nothing to wait for here: had the opener shared FFmpeg's fate, it would be gone by now.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(alive(opener)) << "the browser went with the program";
  for (int pid : {ffmpeg, opener})
    if (alive(pid)) kill(pid, SIGKILL);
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
