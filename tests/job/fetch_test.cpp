// fetch against the simulated recorder: the ".part" file, the board and the error lines.
#include "job/fetch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "download.h"
#include "job/test_board.h"
#include "sim.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace tarnovid {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TestBoard;

constexpr std::int64_t kSize = 5767168;  // 5.5 MiB

std::string readFile(const fs::path& p) { return testing::fileBytes(p.string()); }
using testing::entries;

class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::DeviceConfig cfg;
    cfg.recordings = {
        sim::Recording{1, "2024-03-05T07:00:00Z", "2024-03-05T07:10:00Z", "rec1", kSize, ""}};
    dev = std::make_unique<sim::Device>(cfg);
    ASSERT_EQ(dev->start(), "");
    nvr = NewNvr("127.0.0.1", dev->portText(), "admin", "Parola.123", false);
  }

  Clip clip(const std::string& name = "rec1") {
    return Clip{"Intrare", "2024-03-05T07:00:00Z", "2024-03-05T07:10:00Z",
                "rtsp://127.0.0.1/Streaming/tracks/101/?name=" + name, 0};
  }

  std::unique_ptr<sim::Device> dev;
  std::shared_ptr<Nvr> nvr;
  TempDir dir;
  TestBoard board;
};

TEST_F(FetchTest, CompleteRecordingTakesTheTargetName) {
  const fs::path target = dir.path() / "x.mp4";
  // A left-over temporary file, longer than the recording, is emptied and reused.
  std::ofstream(target.string() + ".part") << std::string(kSize + 100, 'z');

  // Clip 3 of 7, the first two done: the bar starts at 2/7 and moves on to 3/7 at the end.
  std::vector<Clip> job(7, clip());
  JobBoard jb(board.reporter(), job);
  jb.pass(0);
  jb.pass(1);
  ASSERT_TRUE(
      fetch(clip(), *nvr, target.string(), FetchShow{"eticheta", 2, 7, 2}, board.reporter(), jb));

  std::string want(kSize, '\0');
  sim::generatedBytes(0, want.data(), want.size());
  EXPECT_TRUE(readFile(target) == want);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"x.mp4"});
  Progress p = board.board();
  EXPECT_EQ(p.Msg, "(3/7) eticheta - 5.5 MB");
  EXPECT_EQ(board.percents(), (std::vector<int>{14, 28, 42}));
  EXPECT_TRUE(p.Transfers.empty());
  EXPECT_TRUE(p.Running);
  EXPECT_TRUE(p.LogAbsent);
}

TEST_F(FetchTest, FailedOrStoppedTransferLeavesNothing) {
  struct Case {
    const char* name;
    std::string recording;
    std::int64_t cutAfter;
    bool stop;
    std::string logPrefix;  // empty: no line at all
  } cases[] = {
      {"status 404", "missing", -1, false, "Eroare eticheta: HTTP 404"},
      {"body ends short", "rec1", 1000000, false, "Eroare eticheta: "},
      {"stop mid-transfer", "rec1", -1, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestBoard b;
    JobBoard jb(b.reporter(), {clip()});
    if (c.stop) b.stopWhenShown("(1/1)");
    dev->configure([&](sim::DeviceConfig& cfg) { cfg.download.cutAfter = c.cutAfter; });
    const fs::path target = dir.path() / "x.mp4";
    EXPECT_FALSE(fetch(clip(c.recording), *nvr, target.string(), FetchShow{"eticheta", 0, 1, 0},
                       b.reporter(), jb));
    EXPECT_TRUE(entries(dir.path()).empty());
    Progress p = b.board();
    if (c.logPrefix.empty()) {
      EXPECT_TRUE(p.LogAbsent);
    } else {
      ASSERT_EQ(p.Log.size(), 1u);
      EXPECT_EQ(p.Log[0].rfind(c.logPrefix, 0), 0u) << p.Log[0];
      if (c.cutAfter >= 0) {
        EXPECT_GT(p.Log[0].size(), c.logPrefix.size());  // the client's own text follows
      }
    }
  }
}

TEST_F(FetchTest, UnwritableFolderIsNamedByTheTargetFile) {
  const fs::path target = dir.path() / "nu-exista" / "x.mp4";
  JobBoard jb(board.reporter(), {clip()});
  EXPECT_FALSE(
      fetch(clip(), *nvr, target.string(), FetchShow{"eticheta", 0, 1, 0}, board.reporter(), jb));
  Progress p = board.board();
  ASSERT_EQ(p.Log.size(), 1u);
  EXPECT_EQ(p.Log[0], "Eroare x.mp4: open " + target.string() + ".part: no such file or directory");
  EXPECT_TRUE(dev->log("/ISAPI/ContentMgmt/download").empty());  // nothing was asked for
}

// When the finished file cannot take the target's name, the fetch is not a success: the
// target does not hold the recording. The complete ".part" file stays for the user.
TEST_F(FetchTest, FailedRenameIsReportedAndKeepsThePart) {
  const fs::path target = dir.path() / "x.mp4";
  fs::create_directories(target / "ocupat");
  JobBoard jb(board.reporter(), {clip()});
  EXPECT_FALSE(
      fetch(clip(), *nvr, target.string(), FetchShow{"eticheta", 0, 1, 0}, board.reporter(), jb));
  Progress p = board.board();
  ASSERT_EQ(p.Log.size(), 1u);
  EXPECT_EQ(
      p.Log[0].rfind(
          "Eroare eticheta: rename " + target.string() + ".part " + target.string() + ": ", 0),
      0u)
      << p.Log[0];
  EXPECT_EQ(fs::file_size(target.string() + ".part"), static_cast<std::uintmax_t>(kSize));
}

}  // namespace
}  // namespace tarnovid
