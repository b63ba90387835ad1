#include "job/merge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "job/trim.h"
#include "support/fake_ffmpeg.h"
#include "support/fake_tools.h"
#include "support/media.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace tarnovid {
namespace {

using testing::BoardRecorder;
using testing::fileBytes;
using testing::putFile;
using testing::TempDir;

// Part files as the job leaves them: fetched recordings, converted to MP4.
std::vector<std::string> convertedParts(const std::string& dir, const std::vector<int>& secs) {
  std::vector<std::string> parts;
  BoardRecorder board;
  for (std::size_t i = 0; i < secs.size(); ++i) {
    std::string p = dir + "/~tmp_0_Poarta_" + std::to_string(i) + ".mp4";
    EXPECT_TRUE(testing::copyRecording(secs[i], p));
    EXPECT_TRUE(trimFile(board.reporter(), FFmpegCtx{}, p, 0, 0));
    parts.push_back(p);
  }
  return parts;
}

TEST(Merge, JoinsWithFFmpegIntoOneFileOfTheSumOfTheParts) {
  struct Case {
    const char* folder;
    std::vector<int> secs;
  } cases[] = {
      {"Rec", {2, 3, 4}},
      {"Rec", {3}},  // a single part still goes through FFmpeg
      {"Rec's", {2, 3}},
      {"it's 'quoted' \\ back\\slash", {2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    TempDir tmp;
    const std::string dir = tmp.str() + "/" + c.folder;
    fs::create_directories(dir);
    std::vector<std::string> parts = convertedParts(dir, c.secs);
    double sum = 0;  // each part's AAC padding makes it a little longer than its picture
    for (const auto& p : parts) sum += testing::probeMedia(p).duration;
    const std::string out = dir + "/Poarta_20240305_070809.mp4";

    Result<MergeMethod> r = mergeFiles(FFmpegCtx{}, parts, out);

    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, MergeMethod::ffmpeg);
    testing::MediaInfo m = testing::probeMedia(out);
    EXPECT_EQ(m.videoCodec, "h264");
    EXPECT_EQ(m.audioCodec, "aac");
    EXPECT_NEAR(m.duration, sum, 2 * testing::kFrameSeconds);
    EXPECT_GT(m.videoDuration, std::accumulate(c.secs.begin(), c.secs.end(), 0) - 0.1);
    EXPECT_FALSE(fs::exists(out + ".list.txt"));
    EXPECT_FALSE(fs::exists(out + ".join.mp4"));
    for (const auto& p : parts) EXPECT_TRUE(fs::exists(p)) << "parts are the caller's";
  }
}

// A folder typed as a relative name gives relative part paths; FFmpeg's list reader
// takes relative names as relative to the list file, which lies in that same folder.
TEST(Merge, JoinsPartsOfARelativeFolder) {
  TempDir tmp;
  const fs::path before = fs::current_path();
  fs::current_path(tmp.path());
  fs::create_directories("Rec");
  std::vector<std::string> parts = convertedParts("Rec", {2, 2});

  Result<MergeMethod> r = mergeFiles(FFmpegCtx{}, parts, "Rec/out.mp4");
  const double duration = testing::probeMedia("Rec/out.mp4").videoDuration;
  fs::current_path(before);

  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, MergeMethod::ffmpeg);
  EXPECT_GT(duration, 4 - 0.1);
}

// Parts that are still raw recorder streams are put end to end when FFmpeg cannot join
// them, or is missing.
TEST(Merge, JoinsRawPartsByteByByteWhenFFmpegCannot) {
  testing::NoFFmpeg none;
  struct Case {
    const char* name;
    FFmpegCtx ff;
  } cases[] = {{"FFmpeg cannot read the parts", FFmpegCtx{}}, {"no FFmpeg", none.ctx()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string d = tmp.str();
    putFile(d + "/a", std::string(10, 'a'));
    putFile(d + "/b", std::string(20, 'b'));
    putFile(d + "/c", std::string(30, 'c'));
    putFile(d + "/out.mp4", std::string(100, 'o'));  // emptied first

    Result<MergeMethod> r = mergeFiles(c.ff, {d + "/a", d + "/b", d + "/c"}, d + "/out.mp4");

    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, MergeMethod::bytes);
    EXPECT_EQ(fileBytes(d + "/out.mp4"),
              std::string(10, 'a') + std::string(20, 'b') + std::string(30, 'c'));
    EXPECT_FALSE(fs::exists(d + "/out.mp4.list.txt"));
  }
}

// A join that breaks off leaves no half-joined file under the output's name.
TEST(Merge, AMissingPartFailsTheByteJoinAndLeavesNothing) {
  TempDir tmp;
  const std::string d = tmp.str();
  putFile(d + "/a", "first");
  putFile(d + "/c", "third");
  Result<MergeMethod> r = mergeFiles(FFmpegCtx{}, {d + "/a", d + "/b", d + "/c"}, d + "/out.mp4");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "open " + d + "/b: no such file or directory");
  EXPECT_FALSE(fs::exists(d + "/out.mp4"));
  EXPECT_FALSE(fs::exists(d + "/out.mp4.join.mp4"));
}

// MP4 files put end to end would play as their first part alone; a failed FFmpeg join
// of converted parts is reported instead of passed off as a join.
TEST(Merge, NeverByteJoinsMp4Parts) {
  TempDir tmp;
  const std::string d = tmp.str();
  std::vector<std::string> parts = convertedParts(d, {2, 2});
  // The first part cut short: its index, at the end of an MP4 file, is missing.
  std::string first = fileBytes(parts[0]);
  putFile(parts[0], first.substr(0, first.size() / 2));

  Result<MergeMethod> r = mergeFiles(FFmpegCtx{}, parts, d + "/out.mp4");

  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "ffmpeg: exit status 1");
  EXPECT_FALSE(fs::exists(d + "/out.mp4"));
  EXPECT_FALSE(fs::exists(d + "/out.mp4.list.txt"));
}

// A stop during FFmpeg's join leaves no output and no list, and is not followed by a
// byte join of the raw parts.
TEST(Merge, AStopEndsTheJoinWithNothingLeft) {
  TempDir tmp;
  const std::string d = tmp.str();
  putFile(d + "/a", "raw part");
  testing::FakeFFmpeg ffmpeg({testing::FakeFFmpeg::untilCancelled()});

  Result<MergeMethod> r = mergeFiles(ffmpeg.ctx([] { return true; }), {d + "/a"}, d + "/out.mp4");

  ASSERT_FALSE(r);
  EXPECT_TRUE(r.isStopped());
  EXPECT_EQ(testing::entries(d), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace tarnovid
