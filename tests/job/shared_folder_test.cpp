// Download jobs in a folder that others write into too: two jobs fetching same-named
// recordings at once, and camera names that hold a NUL.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "download.h"
#include "job/job.h"
#include "job/test_board.h"
#include "sim.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace tarnovid {
namespace {

using testing::entries;
using testing::fileBytes;
using testing::TempDir;
using testing::TestBoard;

constexpr std::int64_t kSize = 3 * 1024 * 1024;  // several blocks of the transfer

std::string recordingBytes() {
  std::string bytes(kSize, '\0');
  sim::generatedBytes(0, bytes.data(), bytes.size());
  return bytes;
}

class SharedFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::DeviceConfig cfg;
    cfg.recordings = {
        sim::Recording{1, "2024-03-05T07:00:00Z", "2024-03-05T07:10:00Z", "r1", kSize, ""}};
    dev = std::make_unique<sim::Device>(cfg);
    ASSERT_EQ(dev->start(), "");
  }

  std::shared_ptr<Nvr> connect() {
    return newNvr("127.0.0.1", dev->portText(), "admin", "Parola.123", false);
  }

  Clip clip(const std::string& cam) {
    return Clip{cam, "2024-03-05T07:00:00Z", "2024-03-05T07:10:00Z",
                "rtsp://127.0.0.1/Streaming/tracks/101/?name=r1", 0};
  }

  void run(const TempDir& folder, const std::vector<Clip>& clips, bool merge, const Reporter& rep) {
    std::shared_ptr<Nvr> nvr = connect();
    JobEnv env{rep, [nvr](std::int64_t) { return nvr; }, [] {}};
    downloadAll(JobInput{folder.str(), clips, kZeroTime, kZeroTime,
                         merge ? JobMode::merge : JobMode::eachClip},
                env);
  }

  std::unique_ptr<sim::Device> dev;
};

// Two copies of the program download the same recording into one folder at the same
// time. Each gets a file of its own, whole, under a name of the collision rule.
TEST_F(SharedFolderTest, TwoJobsAtOnceEachGetAWholeFileOfTheirOwn) {
  // Each job waits, mid-transfer, until the other one is mid-transfer too: both have then
  // chosen the same name and are writing at once.
  std::mutex mu;
  std::condition_variable cv;
  int streaming = 0;
  auto meet = [&](TestBoard* board) {
    Reporter rep = board->reporter();
    auto show = rep.setProg;
    auto met = std::make_shared<bool>(false);
    rep.setProg = [&, board, show, met](const std::function<void(Progress&)>& update) {
      show(update);
      if (*met || board->board().msg.rfind("(1/1)", 0) != 0) return;
      *met = true;
      std::unique_lock<std::mutex> lk(mu);
      ++streaming;
      cv.notify_all();
      cv.wait_for(lk, std::chrono::seconds(20), [&] { return streaming == 2; });
    };
    return rep;
  };
  TempDir folder;
  TestBoard a, b;
  Reporter repA = meet(&a), repB = meet(&b);
  std::thread other([&] { run(folder, {clip("Poarta 1")}, false, repB); });
  run(folder, {clip("Poarta 1")}, false, repA);
  other.join();

  EXPECT_EQ(streaming, 2) << "the two transfers did not overlap";
  const std::string name = "Poarta_1_2024-03-05_07-00-00";
  // The bytes are no video FFmpeg reads: each file is kept as the recorder sent it.
  ASSERT_EQ(entries(folder.path()), (std::vector<std::string>{name + ".mpg", name + "_2.mpg"}));
  const std::string want = recordingBytes();
  for (const std::string& f : entries(folder.path()))
    EXPECT_TRUE(fileBytes((folder.path() / f).string()) == want) << f;
  std::vector<std::string> oks;
  for (TestBoard* board : {&a, &b})
    for (const std::string& line : board->board().log)
      if (line.rfind("Atentie: pastrat in formatul NVR-ului", 0) == 0)
        oks.push_back(line.substr(line.rfind(": ") + 2));
  std::sort(oks.begin(), oks.end());
  EXPECT_EQ(oks, (std::vector<std::string>{name + ".mpg", name + "_2.mpg"}));
}

// A NUL in a camera name (from the page or a recorder) used to cut every path short at
// the NUL: the job then took the folder itself for its file. It is a "_" like any other
// character that has no place in a file name.
TEST_F(SharedFolderTest, ACameraNameWithANulStillGivesItsFile) {
  struct Case {
    const char* name;
    std::string cam;
    bool merge;
    std::string file;
  } cases[] = {
      {"one file per recording", std::string("Poarta\0 1", 9), false,
       "Poarta__1_2024-03-05_07-00-00.mpg"},
      {"NUL alone", std::string("\0", 1), false, "__2024-03-05_07-00-00.mpg"},
      {"joined", std::string("Poarta\0 1", 9), true, "Poarta__1_2024-03-05_07-00-00.mpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    TestBoard board;
    run(folder, {clip(c.cam)}, c.merge, board.reporter());
    ASSERT_EQ(entries(folder.path()), std::vector<std::string>{c.file});
    EXPECT_TRUE(fileBytes((folder.path() / c.file).string()) == recordingBytes());
    EXPECT_EQ(board.board().msg,
              "Terminat: 1/1 descarcate in " + folder.str() + " (in formatul NVR-ului: 1)");
  }
}

}  // namespace
}  // namespace tarnovid
