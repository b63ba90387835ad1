// /api/download, /api/pickdir and /api/openfolder through the real server, with the job
// fetching from the simulated recorder and converting with real FFmpeg.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "app/state.h"
#include "nvr/nvr.h"
#include "sim.h"
#include "support/app_server.h"
#include "support/fake_tools.h"
#include "support/media.h"
#include "support/temp_dir.h"
#include "util/json_writer.h"

namespace tarnovid {
namespace {

namespace fs = std::filesystem;
using testing::appGet;
using testing::appPost;
using testing::TempDir;

std::string readFile(const fs::path& p) { return testing::fileBytes(p.string()); }
using testing::entries;

using EnvVar = testing::ScopedEnv;

// One recording as both sides see it: size and file go only to the simulated device, cam only into
// the request. The name joins the two, since the device keeps the recording under it and the
// request carries it in the uri.
struct Rec {
  std::string cam, start, end, name, file;
  std::int64_t size = 0;
};

class DownloadApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::appPort();
    app::TEST_resetState(std::chrono::steady_clock::now());
  }
  // The order matters: the board and the slots are shared by all tests of the process, so a job
  // still running must end before the reset. dev and dir are members, destroyed only after this
  // returns, so the job has its recorder and its folder until it is done.
  void TearDown() override {
    app::requestStop();
    waitForJobEnd();
    app::TEST_resetState(std::chrono::steady_clock::now());
  }

  // A device in slot 0 that keeps `recs`.
  void serve(const std::vector<Rec>& recs, std::int64_t bytesPerSecond = 0) {
    sim::DeviceConfig cfg;
    for (const Rec& r : recs) cfg.recordings.push_back({1, r.start, r.end, r.name, r.size, r.file});
    cfg.download.bytesPerSecond = bytesPerSecond;
    dev = std::make_unique<sim::Device>(cfg);
    // The device starts before the slot is filled, because the slot needs the port it listens on.
    // A failed ASSERT leaves only this function, so the test body would go on with slot 0 unset.
    ASSERT_EQ(dev->start(), "");
    app::setSlot(0, {newNvr("127.0.0.1", dev->portText(), "admin", "Parola.123", false), {}});
  }

  // The request body, with the clips as the page sends them back (rows with "file").
  static std::string body(const std::string& dir, const std::vector<Rec>& recs, bool clamp = false,
                          const std::string& from = "", const std::string& to = "",
                          bool merge = false, std::int64_t slot = 0) {
    JsonWriter w;
    w.beginObject().key("Dir").str(dir).key("Clips").beginArray();
    for (const Rec& r : recs) {
      w.beginObject().key("cam").str(r.cam).key("start").str(r.start).key("end").str(r.end);
      w.key("uri").str("rtsp://127.0.0.1/Streaming/tracks/101/?name=" + r.name);
      // The file value is the same in every row, and the job's names do not come from it: the
      // tests expect names made of cam and start, such as Poarta_1_2024-03-05_07-00-00.mp4 for
      // "Poarta 1" at 07:00:00.
      w.key("nvr").integer(slot).key("file").str("x.mp4").endObject();
    }
    w.endArray().key("From").str(from).key("To").str(to);
    w.key("Clamp").boolean(clamp).key("Merge").boolean(merge).endObject();
    return w.text();
  }

  static bool waitFor(const std::function<bool()>& cond, int seconds = 60) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The condition is tested before the clock, so one that already holds returns without
    // sleeping, and one that comes true during the last sleep still counts.
    while (!cond()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  static void waitForJobEnd() {
    // After 60 seconds this records a failure but returns to the caller, which carries on; a job
    // that may take longer needs waitFor with its own limit.
    ASSERT_TRUE(waitFor([] { return !app::isRunning(); }));
  }

  std::unique_ptr<sim::Device> dev;
  TempDir dir;
};

const Rec kSmall{"Poarta 1", "2024-03-05T07:00:00Z", "2024-03-05T07:00:04Z", "small", "", 1000};

TEST_F(DownloadApiTest, RefusalsChangeNothing) {
  serve({kSmall});
  // A plain file where the path needs a folder, so that nothing can be created beneath it.
  std::ofstream(dir.path() / "fisier") << "x";
  const std::string underFile = (dir.path() / "fisier" / "sub").string();
  // The cases share one folder, and each must leave it untouched. "no clips" names a folder that
  // could be made, so it also shows that the rows are checked before anything is created. In the
  // last case the path is 4097 bytes in all: a temporary folder of 20 bytes, a slash and 4076
  // letters.
  struct Case {
    const char* name;
    std::string body, error;
  } cases[] = {
      {"no folder", body("", {kSmall}), "alege folderul si inregistrarile"},
      {"no clips", body((dir.path() / "a").string(), {}), "alege folderul si inregistrarile"},
      {"no body", "", "alege folderul si inregistrarile"},
      {"folder cannot be made", body(underFile, {kSmall}),
       "nu pot crea folderul: o parte a caii exista deja si nu e un folder"},
      {"trailing space", body((dir.path() / "Dosar ").string(), {kSmall}),
       "Numele de folder \"Dosar \" se termina cu spatiu sau punct, pe care Windows le sterge: "
       "scrie-l fara ele"},
      {"trailing dot", body((dir.path() / "Dosar." / "sub").string(), {kSmall}),
       "Numele de folder \"Dosar.\" se termina cu spatiu sau punct, pe care Windows le sterge: "
       "scrie-l fara ele"},
      {"reserved name", body((dir.path() / "nul.birou").string(), {kSmall}),
       "Numele de folder \"nul.birou\" e rezervat in Windows: alege alt nume"},
      {"forbidden character", body((dir.path() / "a?b").string(), {kSmall}),
       "Numele de folder \"a?b\" contine un caracter pe care Windows nu il accepta (< > : \" | ? "
       "*)"},
      {"folder too long for the settings",
       body((dir.path() / std::string(4097 - dir.str().size() - 1, 'd')).string(), {kSmall}),
       "Locatie salvare prea lunga"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = appPost("/api/download", c.body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    // Several texts contain quotes, so the expected body goes through the JSON writer to have them
    // escaped.
    JsonWriter w;
    w.beginObject().key("error").str(c.error).endObject();
    EXPECT_EQ(res->body, w.text() + "\n");
    EXPECT_FALSE(app::isRunning());
    EXPECT_EQ(appGet("/api/progress")->body,
              "{\"msg\":\"Gata.\",\"percent\":0,\"running\":false,\"log\":null}\n");
  }
  // Checked once after all cases: a folder left by any of them would show up here beside the plain
  // file.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"fisier"});
  EXPECT_TRUE(dev->log("/ISAPI/ContentMgmt/download").empty());
}

TEST_F(DownloadApiTest, StartShowsTheJobStartAndStoresTheFolder) {
  TempDir config;
  // Points the settings at a temporary folder, where config.json is looked for at the end.
  EnvVar xdg("XDG_CONFIG_HOME", config.str());
  serve({kSmall});
  // The recorder holds its answer a while, so the board is seen before the first update.
  dev->configure([](sim::DeviceConfig& c) {
    c.answers["/ISAPI/ContentMgmt/download"] =
        sim::Answer{404, "", "application/xml", -1, 1500, true};
  });
  appPost("/api/stop", "");  // a stop pressed before the start does not touch the new job
  const fs::path folder = dir.path() / "nou" / "filme";
  auto res = appPost("/api/download", body(folder.string(), {kSmall}));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "{\"ok\":true}\n");
  EXPECT_EQ(appGet("/api/progress")->body,
            "{\"msg\":\"Pornesc...\",\"percent\":0,\"running\":true,\"log\":null}\n");
  EXPECT_TRUE(fs::is_directory(folder));
  waitForJobEnd();

  Progress p = app::boardSnapshot();
  // A failed clip gets a line in the log but does not fail the job, which still ends with
  // "Terminat" and counts 0 of 1.
  EXPECT_EQ(p.log, std::vector<std::string>{"Eroare Poarta_1_2024-03-05_07-00-00.mp4: HTTP 404"});
  EXPECT_EQ(p.msg, "Terminat: 0/1 descarcate in " + folder.string());
  // Polled rather than read once, so the test does not depend on the settings being written before
  // the job ends.
  EXPECT_TRUE(waitFor(
      [&] {
        return readFile(config.path() / "Tarnovid" / "config.json").find(folder.string()) !=
               std::string::npos;
      },
      10));
}

// A day of a busy camera in one request: its body is far over the limit of the other
// requests, and every row reaches the job.
TEST_F(DownloadApiTest, FiveThousandRowsInOneRequest) {
  serve({kSmall});
  dev->configure([](sim::DeviceConfig& c) {
    // Each download is answered with 404, so the job goes through all the rows without any film to
    // transfer or convert.
    c.answers["/ISAPI/ContentMgmt/download"] = sim::Answer{404, "", "application/xml", -1, 0, true};
  });
  std::vector<Rec> recs;
  for (int i = 0; i < 5000; ++i) {
    char start[32], end[32];
    // Each row gets its own second of the day, so no two share a start: i = 4999 gives 01:23:19.
    std::snprintf(start, sizeof start, "2024-03-05T%02d:%02d:%02dZ", i / 3600, i / 60 % 60, i % 60);
    std::snprintf(end, sizeof end, "2024-03-05T%02d:%02d:%02dZ", i / 3600, i / 60 % 60, i % 60);
    recs.push_back(
        {"Poarta 1", start, end,
         "r" + std::to_string(i) + "&starttime=" + start + "&endtime=" + end + "&size=1000", "",
         1000});
  }
  const std::string b = body(dir.str(), recs);
  // Guards the test itself: the body must exceed 1 MiB, which takes about 210 bytes a row on
  // average.
  ASSERT_GT(b.size(), std::size_t{1} << 20);
  auto res = appPost("/api/download", b);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "{\"ok\":true}\n");
  ASSERT_TRUE(waitFor([] { return !app::isRunning(); }, 240));
  Progress p = app::boardSnapshot();
  EXPECT_EQ(p.msg, "Terminat: 0/5000 descarcate in " + dir.str());
  // Exactly one request per row: none was lost, and none was asked again after its 404.
  EXPECT_EQ(dev->log("/ISAPI/ContentMgmt/download").size(), 5000u);
}

TEST_F(DownloadApiTest, OfTwoRequestsAtOnceExactlyOneStarts) {
  // 64 MiB at 1 MiB per second takes about 64 seconds, so the job that wins is still running
  // during the later checks; TearDown stops it.
  serve({{"A", "2024-03-05T07:00:00Z", "2024-03-05T07:10:00Z", "big", "", 64 << 20}}, 1 << 20);
  const fs::path a = dir.path() / "a", b = dir.path() / "b";
  // A gate for both requests: each thread waits on it, and set_value lets them go together.
  std::promise<void> go;
  std::shared_future<void> ready = go.get_future().share();
  auto post = [&](const fs::path& f) {
    ready.wait();
    auto res = appPost(
        "/api/download",
        body(f.string(), {{"A", "2024-03-05T07:00:00Z", "2024-03-05T07:10:00Z", "big", ""}}));
    return res ? res->body : std::string("no answer");
  };
  // launch::async gives each post its own thread; a deferred one would run only inside get(),
  // after the other.
  auto ra = std::async(std::launch::async, post, a), rb = std::async(std::launch::async, post, b);
  go.set_value();
  std::vector<std::string> answers = {ra.get(), rb.get()};
  // Either request may win, so the answers are sorted: the error comes first because "e" sorts
  // before "o".
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<std::string>{"{\"error\":\"o descarcare ruleaza deja\"}\n",
                                               "{\"ok\":true}\n"}));
  EXPECT_NE(fs::exists(a), fs::exists(b));  // the refused request made no folder

  // A later request is refused too, and the running job's board stays as it is.
  ASSERT_TRUE(waitFor([] { return app::boardSnapshot().msg.rfind("(1/1) A_", 0) == 0; }));
  // By now the transfer is on the board, so a refused request that reset the message would be
  // noticed.
  auto res = appPost("/api/download", body((dir.path() / "c").string(), {kSmall}));
  EXPECT_EQ(res->body, "{\"error\":\"o descarcare ruleaza deja\"}\n");
  EXPECT_EQ(app::boardSnapshot().msg.rfind("(1/1) A_", 0), 0u);
  EXPECT_FALSE(fs::exists(dir.path() / "c"));
}

TEST_F(DownloadApiTest, StopDuringTheSecondTransfer) {
  // The first clip is a real recording that can be finished. The second needs about 32 seconds at
  // 2 MiB per second, which leaves time to stop it midway, and the third must not be reached.
  std::vector<Rec> recs = {
      {"A", "2024-03-05T07:00:00Z", "2024-03-05T07:00:04Z", "r1", testing::sampleRecording(4)},
      {"A", "2024-03-05T07:10:00Z", "2024-03-05T07:20:00Z", "r2", "", 64 << 20},
      {"A", "2024-03-05T07:20:00Z", "2024-03-05T07:30:00Z", "r3", "", 1000}};
  serve(recs, 2 << 20);
  ASSERT_EQ(appPost("/api/download", body(dir.str(), recs))->body, "{\"ok\":true}\n");
  ASSERT_TRUE(waitFor([] { return app::boardSnapshot().msg.rfind("(2/3) ", 0) == 0; }));
  EXPECT_EQ(appPost("/api/stop", "")->body, "{\"ok\":true}\n");
  waitForJobEnd();

  auto res = appGet("/api/progress");
  // A stopped job also ends at 100 percent. The interrupted clip and the one after it get no lines
  // of their own, only the closing one.
  EXPECT_EQ(res->body,
            "{\"msg\":\"Oprit: 1/3 descarcate in " + dir.str() +
                "\",\"percent\":100,\"running\":false,\"log\":[\"OK: A_2024-03-05_07-00-00.mp4\","
                "\"Oprit de utilizator\"]}\n");
  // The partial file of the second clip must be gone, while the finished first one stays.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"A_2024-03-05_07-00-00.mp4"});
}

// What the job is told about the interval: the bounds (to the second when they carry
// seconds) only when Clamp is set, and a bound that does not read turns the cut off.
TEST_F(DownloadApiTest, IntervalReachesTheJob) {
  // Thirty seconds that straddle 08:00:00, ten before and twenty after, so a cut at 08:00 leaves
  // 20 seconds. The end bound of 08:10 lies past the clip and shortens nothing.
  Rec clip{"Poarta 1", "2024-03-05T07:59:50Z", "2024-03-05T08:00:20Z", "c30",
           testing::sampleRecording(30)};
  serve({clip});
  // A cut file is named after the start of the cut, an uncut one after the start of the recording.
  // With seconds in the bounds, 08:00:05 to 08:00:15.500 is expected to give 10 seconds: the
  // fraction of the end is dropped.
  struct Case {
    const char* name;
    bool clamp, merge;
    std::string from, to, line, file;
    double duration;
  } cases[] = {
      {"clamped", true, false, "2024-03-05T08:00", "2024-03-05T08:10",
       "OK: Poarta_1_2024-03-05_08-00-00.mp4", "Poarta_1_2024-03-05_08-00-00.mp4", 20},
      {"clamp off", false, false, "2024-03-05T08:00", "2024-03-05T08:10",
       "OK: Poarta_1_2024-03-05_07-59-50.mp4", "Poarta_1_2024-03-05_07-59-50.mp4", 30},
      {"empty start", true, false, "", "2024-03-05T08:10", "OK: Poarta_1_2024-03-05_07-59-50.mp4",
       "Poarta_1_2024-03-05_07-59-50.mp4", 30},
      {"bounds with seconds", true, false, "2024-03-05T08:00:05", "2024-03-05T08:00:15.500",
       "OK: Poarta_1_2024-03-05_08-00-05.mp4", "Poarta_1_2024-03-05_08-00-05.mp4", 10},
      {"clamped, merged", true, true, "2024-03-05T08:00", "2024-03-05T08:10",
       "OK: Poarta_1_2024-03-05_08-00-00.mp4 (1 filme unite cu ffmpeg)",
       "Poarta_1_2024-03-05_08-00-00.mp4", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, because some cases produce the same file name and the check
    // below expects exactly one file.
    TempDir out;
    ASSERT_EQ(
        appPost("/api/download", body(out.str(), {clip}, c.clamp, c.from, c.to, c.merge))->body,
        "{\"ok\":true}\n");
    // The next case would be refused while this job runs.
    waitForJobEnd();
    EXPECT_EQ(app::boardSnapshot().log, std::vector<std::string>{c.line});
    ASSERT_EQ(entries(out.path()), std::vector<std::string>{c.file});
    testing::MediaInfo m = testing::probeMedia((out.path() / c.file).string());
    // The length may be off by two frames either way, since a video can only begin and end on
    // whole frames.
    EXPECT_NEAR(m.videoDuration, c.duration, 2 * testing::kFrameSeconds);
    EXPECT_EQ(m.audioCodec, "aac");
  }
}

TEST_F(DownloadApiTest, PickDirWithoutADialogAnswersEmpty) {
  TempDir emptyBin;
  // The server runs inside the test process, so the changed PATH applies to its search for a
  // dialog too.
  EnvVar path("PATH", emptyBin.str());  // no zenity, no kdialog
  auto res = appPost("/api/pickdir", "");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "{\"dir\":\"\"}\n");
}

TEST_F(DownloadApiTest, OpenFolderCreatesAndShowsIt) {
  // A stand-in for the desktop's opener that notes what it was asked to show.
  TempDir bin;
  const fs::path noted = bin.path() / "shown.txt";
  {
    // The block closes the stream before the script is used: Linux refuses to execute a file that
    // is still open for writing.
    std::ofstream s(bin.path() / "xdg-open");
    // Written under another name and then renamed, so that once shown.txt exists its content is
    // complete.
    s << "#!/bin/sh\nprintf '%s' \"$1\" > '" << noted.string() << ".tmp' && mv '" << noted.string()
      << ".tmp' '" << noted.string() << "'\n";
  }
  fs::permissions(bin.path() / "xdg-open", fs::perms::owner_all);
  EnvVar path("PATH", bin.str() + ":/usr/bin:/bin");

  // The space in the name shows that the path reaches the opener as a single argument.
  const fs::path folder = dir.path() / "de vazut" / "azi";
  auto res = appPost("/api/openfolder", "{\"dir\":\"" + folder.string() + "\"}");
  EXPECT_EQ(res->body, "{\"ok\":true}\n");
  EXPECT_TRUE(fs::is_directory(folder));
  // The opener is a separate program, so it may still be at work when the answer arrives.
  ASSERT_TRUE(waitFor([&] { return fs::exists(noted); }, 10));
  EXPECT_EQ(readFile(noted), folder.string());

  res = appPost("/api/openfolder", "{\"Dir\":\"\"}");
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(res->body, "{\"error\":\"alege mai intai folderul\"}\n");
}

}  // namespace
}  // namespace tarnovid
