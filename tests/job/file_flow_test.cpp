// A recording's way to its final name: the private work folder, the final rename, and
// what earlier runs left behind.
#include "job/file_flow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/fake_ffmpeg.h"
#include "support/fake_tools.h"
#include "support/media.h"
#include "support/temp_dir.h"
#include "test_board.h"

namespace fs = std::filesystem;

namespace tarnovid {
namespace {

using testing::entries;
using testing::fileBytes;
using testing::putFile;
using testing::TempDir;

// Another user of a shared (0777) save folder swaps a link to a file of the user's in for
// the conversion while FFmpeg writes it: the work folder is the job's alone, and the final
// rename moves only the regular file that was read back, so the link never takes the
// final name and the file it points at stays as it was.
TEST(FileFlow, ALinkSwappedInDuringTheConversionNeverTakesTheFinalName) {
  TempDir folder, outside;
  fs::permissions(folder.path(), fs::perms::all);
  const std::string victim = outside.str() + "/bashrc";
  putFile(victim, "keep me");
  Result<std::string> work = makeWorkFolder(folder.str());
  ASSERT_TRUE(work) << work.error();
  EXPECT_EQ(fs::status(*work).permissions() & fs::perms::all, fs::perms::owner_all);
  const RecordingFiles files = recordingFiles(*work);
  ASSERT_TRUE(fs::copy_file(testing::sampleRecording(2), files.raw));
  const std::string target = folder.str() + "/x.mp4";

  // During the conversion: each run's output is replaced by a link to the user's file.
  testing::FakeFFmpeg swapping(
      {[&](const std::vector<std::string>& args, const CancelFn&) -> Status {
        fs::remove(args.back());
        fs::create_symlink(victim, args.back());
        return {};
      }});
  FileOutcome o = finishRecording(swapping.ctx(), files, target, "x.mp4", TrimAsk{});
  ASSERT_TRUE(o.ok()) << o.error;
  EXPECT_TRUE(o.keptRaw);
  EXPECT_EQ(o.path, folder.str() + "/x.mpg");
  EXPECT_FALSE(fs::is_symlink(o.path));
  EXPECT_EQ(fileBytes(o.path), fileBytes(testing::sampleRecording(2)));
  EXPECT_EQ(fileBytes(victim), "keep me");

  // Between the read-back and the final rename.
  ASSERT_TRUE(fs::copy_file(testing::sampleRecording(2), files.raw));
  testing::FakeFFmpeg ffmpeg({testing::FakeFFmpeg::write()});
  Result<Converted> c = convertRecording(ffmpeg.ctx(), files.raw, files.conv, TrimAsk{});
  ASSERT_TRUE(c) << c.error();
  const auto size = static_cast<std::int64_t>(fs::file_size(files.conv));
  fs::remove(files.conv);
  fs::create_symlink(victim, files.conv);
  Result<std::string> placed = placeFinal(files.conv, size, target, "x.mp4");
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().rfind("fisierul de lucru a fost inlocuit", 0), 0u) << placed.error();
  EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
  EXPECT_EQ(fileBytes(victim), "keep me");

  fs::remove(files.raw);
  removeWorkFolder(*work);
  EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"x.mpg"});
}

void age(const fs::path& p) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(2));
}

// Leftovers of earlier runs: whole ones take a final name, the rest goes; a work folder
// still being written belongs to a job that runs and is left alone.
TEST(FileFlow, RecoversWhatEarlierRunsLeftWholeAndRemovesTheRest) {
  TempDir folder;
  const fs::path d = folder.path();
  const std::string ps = fileBytes(testing::sampleRecording(2));
  putFile((d / "a.mp4.part").string(), "half");
  putFile((d / "b.mp4.3f9a0c1b7e2d-4.part").string(), "half");
  putFile((d / "c.mp4.3f9a0c1b7e2d-5.trim.mp4").string(), testing::tinyMp4());
  putFile((d / "e.mp4.3f9a0c1b7e2d-6.join.mp4").string(), "cut short");
  putFile((d / "e.mp4.3f9a0c1b7e2d-7.list.txt").string(), "file 'x'\n");
  putFile((d / "keep.txt").string(), "the user's");
  const fs::path dead = d / ".tarnovid-3f9a0c1b7e2d-1";
  fs::create_directory(dead);
  putFile((dead / "t.info").string(), "0\nCam_2024-03-05_07-00-00.mp4\n");
  putFile((dead / "t.rec").string(), ps);
  putFile((dead / "u.info").string(), "5\nU_2024-03-05_07-00-00.mp4\n");
  putFile((dead / "u.rec.3f9a0c1b7e2d-9.part").string(), "whole");
  putFile((dead / "v.info").string(), "100\nV_2024-03-05_07-00-00.mp4\n");
  putFile((dead / "v.rec.3f9a0c1b7e2d-8.part").string(), "half");
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(d)) age(e.path());
  age(dead);
  const fs::path live = d / ".tarnovid-0123456789ab-1";
  fs::create_directory(live);
  putFile((live / "w.rec.0123456789ab-2.part").string(), "arriving");
  // This run's own work folder of a job that failed a moment ago: no job of ours runs.
  const fs::path ownDead = d / (std::string(kWorkFolderPrefix) + runId() + "-999999");
  fs::create_directory(ownDead);
  putFile((ownDead / "o.info").string(), "0\nO_2024-03-05_07-00-00.mp4\n");
  putFile((ownDead / "o.rec").string(), ps);
  testing::TestBoard board;

  recoverLeftovers(folder.str(), board.reporter());

  EXPECT_EQ(entries(d),
            (std::vector<std::string>{".tarnovid-0123456789ab-1", "Cam_2024-03-05_07-00-00.mpg",
                                      "O_2024-03-05_07-00-00.mpg", "U_2024-03-05_07-00-00.bin",
                                      "c.mp4", "keep.txt"}));
  EXPECT_EQ(fileBytes((d / "Cam_2024-03-05_07-00-00.mpg").string()), ps);
  EXPECT_EQ(entries(live), std::vector<std::string>{"w.rec.0123456789ab-2.part"});
  std::vector<std::string> log = board.board().log;
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log,
            (std::vector<std::string>{
                "Am sters un fisier ramas incomplet: a.mp4.part",
                "Am sters un fisier ramas incomplet: b.mp4.3f9a0c1b7e2d-4.part",
                "Am sters un fisier ramas incomplet: e.mp4.3f9a0c1b7e2d-6.join.mp4",
                "Recuperat: Cam_2024-03-05_07-00-00.mpg", "Recuperat: O_2024-03-05_07-00-00.mpg",
                "Recuperat: U_2024-03-05_07-00-00.bin", "Recuperat: c.mp4"}));
}

}  // namespace
}  // namespace tarnovid
