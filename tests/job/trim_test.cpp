#include "job/trim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "job/temp_names.h"
#include "support/fake_ffmpeg.h"
#include "support/fake_tools.h"
#include "support/media.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace tarnovid {
namespace {

using testing::BoardRecorder;
using testing::FakeFFmpeg;
using testing::fileBytes;
using testing::MediaInfo;
using testing::probeMedia;
using testing::TempDir;

using testing::entries;

const std::string kFailed = "Conversia/taierea a esuat (";

std::string lastWord(const std::string& line) { return line.substr(line.rfind(' ') + 1); }

TEST(Trim, RewritesIntoMp4CutToTheInterval) {
  struct Case {
    const char* name;
    bool cut;
    double offset, duration, expected;
  } cases[] = {
      {"no cut", false, 0, 0, 6},
      {"cut flag clear ignores the interval", false, 2, 3, 6},
      {"cut in the middle", true, 2, 3, 3},
      {"cut at the end only", true, 0, 4, 4},
      {"cut at the start only", true, 1, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string path = tmp.str() + "/Poarta_20240305_070809.mp4";
    ASSERT_TRUE(testing::copyRecording(6, path));
    BoardRecorder board;

    maybeTrim(board.reporter(), FFmpegCtx{}, path, "Poarta_20240305_070809.mp4", c.cut, c.offset,
              c.duration);

    EXPECT_EQ(board.msg(), "Convertesc in mp4: Poarta_20240305_070809.mp4");
    EXPECT_TRUE(board.log().empty()) << board.log().front();
    MediaInfo m = probeMedia(path);
    EXPECT_NE(m.format.find("mp4"), std::string::npos) << m.format;
    EXPECT_EQ(m.videoCodec, "h264");
    EXPECT_EQ(m.audioCodec, "aac");
    EXPECT_NEAR(m.videoDuration, c.expected, 2 * testing::kFrameSeconds);
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"Poarta_20240305_070809.mp4"});
  }
}

TEST(Trim, KeepsTheVideoAloneWhenTheAudioCannotBeKept) {
  TempDir tmp;
  const std::string path = tmp.str() + "/~tmp_0_Poarta_3.mp4";
  ASSERT_TRUE(fs::copy_file(testing::recordingWithUnreadableAudio(4), path));
  BoardRecorder board;

  maybeTrim(board.reporter(), FFmpegCtx{}, path, "Poarta", false, 0, 0);

  EXPECT_EQ(board.log(), std::vector<std::string>{"Atentie: fara sunet la ~tmp_0_Poarta_3.mp4 "
                                                  "(formatul audio nu a putut fi convertit)"});
  MediaInfo m = probeMedia(path);
  EXPECT_EQ(m.videoCodec, "h264");
  EXPECT_EQ(m.audioCodec, "");
  EXPECT_NEAR(m.videoDuration, 4, 2 * testing::kFrameSeconds);
  EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"~tmp_0_Poarta_3.mp4"});
}

// FFmpeg overwrites its output ("-y") and would follow a link planted under the output's
// name into a file of the user's. The output is made anew before FFmpeg runs, so the link
// goes and the file it points at stays as it was.
TEST(Trim, APlantedLinkIsNeverWrittenThrough) {
  TempDir tmp, outside;
  const std::string victim = outside.str() + "/bashrc";
  testing::putFile(victim, "keep me");
  const std::string path = tmp.str() + "/x.mp4";
  ASSERT_TRUE(testing::copyRecording(4, path));
  for (const std::string& tag : testing::nextTags(3))
    fs::create_symlink(victim, path + "." + tag + ".trim.mp4");
  BoardRecorder board;

  maybeTrim(board.reporter(), FFmpegCtx{}, path, "x.mp4", false, 0, 0);

  EXPECT_TRUE(board.log().empty()) << board.log().front();
  EXPECT_TRUE(fileBytes(victim) == "keep me") << "the link was followed";
  EXPECT_EQ(probeMedia(path).audioCodec, "aac");
  EXPECT_FALSE(fs::is_symlink(path));
}

// A folder typed as "-x" must not reach FFmpeg as an option.
TEST(Trim, RelativeFolderThatLooksLikeAnOption) {
  TempDir tmp;
  const fs::path back = fs::current_path();
  fs::current_path(tmp.path());
  fs::create_directory("-x");
  ASSERT_TRUE(testing::copyRecording(4, "-x/a.mp4"));
  BoardRecorder board;

  maybeTrim(board.reporter(), FFmpegCtx{}, "-x/a.mp4", "a.mp4", true, 1, 2);

  fs::current_path(back);
  EXPECT_TRUE(board.log().empty()) << board.log().front();
  MediaInfo m = probeMedia((tmp.path() / "-x/a.mp4").string());
  EXPECT_EQ(m.audioCodec, "aac");
  EXPECT_NEAR(m.videoDuration, 2, 2 * testing::kFrameSeconds);
}

TEST(Trim, AFileFFmpegCannotReadStaysAsFetched) {
  TempDir tmp;
  const std::string path = tmp.str() + "/x.mp4";
  const std::string bytes(5000, 'z');
  testing::putFile(path, bytes);
  BoardRecorder board;

  maybeTrim(board.reporter(), FFmpegCtx{}, path, "x.mp4", true, 1, 2);

  EXPECT_EQ(board.log(), std::vector<std::string>{
                             kFailed + "x.mp4), am pastrat fisierul original: exit status 1"});
  EXPECT_TRUE(fileBytes(path) == bytes);
  EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"x.mp4"});
}

TEST(Trim, WithoutFFmpegNothingIsTouched) {
  TempDir tmp;
  const std::string path = tmp.str() + "/x.mp4";
  testing::putFile(path, "as fetched");
  testing::NoFFmpeg none;
  BoardRecorder board;

  maybeTrim(board.reporter(), none.ctx(), path, "x.mp4", false, 0, 0);

  EXPECT_EQ(board.log(), std::vector<std::string>{
                             kFailed + "x.mp4), am pastrat fisierul original: ffmpeg lipseste"});
  EXPECT_EQ(fileBytes(path), "as fetched");
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST(Trim, TriesTheThreeCodecAttemptsWithTheseArguments) {
  TempDir tmp;
  const std::string x = tmp.str() + "/x.mp4";
  testing::putFile(x, "as fetched");
  // The output lies beside the input under a name of this run's own.
  const std::regex outName(x + R"(\.[0-9a-f]{12}-[0-9]+\.trim\.mp4)");
  struct Case {
    const char* name;
    double offset, duration;
    std::string head;  // the arguments before the codec options
  } cases[] = {
      {"not cut", 0, 0, "-y -i " + x},
      {"cut", 300, 300, "-y -ss 300.000 -i " + x + " -t 300.000"},
      {"cut at the end only", 0, 900, "-y -ss 0.000 -i " + x + " -t 900.000"},
      {"fractions", 1.2345, 0.5, "-y -ss 1.234 -i " + x + " -t 0.500"},
      {"offset without duration", 5, 0, "-y -i " + x},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFFmpeg ffmpeg({FakeFFmpeg::empty()});
    BoardRecorder board;
    Status st = trimFile(board.reporter(), ffmpeg.ctx(), x, c.offset, c.duration);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "fisier gol");
    ASSERT_FALSE(ffmpeg.runs().empty());
    const std::string out = lastWord(ffmpeg.runs()[0]);
    EXPECT_TRUE(std::regex_match(out, outName)) << out;
    const std::string tail = " -avoid_negative_ts make_zero " + out;
    EXPECT_EQ(ffmpeg.runs(), (std::vector<std::string>{
                                 c.head + " -c:v copy -c:a aac -b:a 64k" + tail,
                                 c.head + " -c copy" + tail,
                                 c.head + " -c:v copy -an" + tail,
                             }));
    EXPECT_EQ(fileBytes(x), "as fetched");
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"x.mp4"});
  }
}

TEST(Trim, AnEmptyOutputCountsAsFailedAndTheNextAttemptRuns) {
  const FakeFFmpeg::Step fail = FakeFFmpeg::fail(), empty = FakeFFmpeg::empty(),
                         write = FakeFFmpeg::write();
  struct Case {
    const char* name;
    std::vector<FakeFFmpeg::Step> plan;
    std::size_t runs;
    std::string result;  // the file afterwards, or the error
    bool warned;
  } cases[] = {
      {"write", {write}, 1, "converted", false},
      {"empty write", {empty, write}, 2, "converted", false},
      {"fail empty write", {fail, empty, write}, 3, "converted", true},
      {"fail fail fail", {fail}, 3, "exit status 1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string x = tmp.str() + "/x.mp4";
    testing::putFile(x, "as fetched");
    FakeFFmpeg ffmpeg(c.plan);
    BoardRecorder board;
    Status st = trimFile(board.reporter(), ffmpeg.ctx(), x, 0, 0);
    EXPECT_EQ(ffmpeg.runs().size(), c.runs);
    EXPECT_EQ(st ? fileBytes(x) : st.error(), c.result);
    EXPECT_EQ(board.log().size(), c.warned ? 1u : 0u);
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"x.mp4"});
  }
}

TEST(Trim, AFailedRenameKeepsBothFiles) {
  TempDir tmp;
  // A folder under the input's name cannot be replaced by a file.
  const std::string x = tmp.str() + "/x.mp4";
  testing::putFile(x + "/inside", "kept");
  FakeFFmpeg ffmpeg({FakeFFmpeg::write()});
  BoardRecorder board;
  Status st = trimFile(board.reporter(), ffmpeg.ctx(), x, 0, 0);
  ASSERT_FALSE(st);
  const std::string out = lastWord(ffmpeg.runs().at(0));
  EXPECT_EQ(st.error().rfind("rename " + out + " " + x + ": ", 0), 0u) << st.error();
  EXPECT_EQ(fileBytes(out), "converted");
  EXPECT_EQ(fileBytes(x + "/inside"), "kept");
}

// The user's stop ends a conversion under way: the file stays as fetched, no other
// attempt runs, and there is no failure to report.
TEST(Trim, AStopEndsTheConversionAndKeepsTheFileAsFetched) {
  TempDir tmp;
  const std::string x = tmp.str() + "/x.mp4";
  testing::putFile(x, "as fetched");
  FakeFFmpeg ffmpeg({FakeFFmpeg::untilCancelled()});
  BoardRecorder board;

  maybeTrim(board.reporter(), ffmpeg.ctx([] { return true; }), x, "x.mp4", true, 2, 3);

  EXPECT_EQ(ffmpeg.runs().size(), 1u);
  EXPECT_TRUE(board.log().empty()) << board.log().front();
  EXPECT_EQ(fileBytes(x), "as fetched");
  EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"x.mp4"});
}

}  // namespace
}  // namespace tarnovid
