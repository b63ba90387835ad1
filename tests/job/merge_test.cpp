#include "job/merge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <numeric>

#include "job/temp_names.h"
#include "job/trim.h"
#include "support/fake_ffmpeg.h"
#include "support/fake_tools.h"
#include "support/media.h"
#include "support/picture_checks.h"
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
    double sum = 0;
    for (const auto& p : parts) sum += testing::probeMedia(p).videoDuration;
    const std::string out = dir + "/Poarta_20240305_070809.mp4";

    Result<Merged> r = mergeFiles(FFmpegCtx{}, parts, out, "Poarta_20240305_070809.mp4");

    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->how, MergeMethod::ffmpeg);
    EXPECT_EQ(r->path, out);
    testing::MediaInfo m = testing::probeMedia(out);
    EXPECT_EQ(m.videoCodec, "h264");
    EXPECT_EQ(m.audioCodec, "aac");
    EXPECT_NEAR(m.videoDuration, sum, testing::kFrameSeconds / 2);
    EXPECT_NEAR(sum, std::accumulate(c.secs.begin(), c.secs.end(), 0), testing::kFrameSeconds);
    // The parts (the caller's) and the output, no list or join file.
    EXPECT_EQ(testing::entries(dir).size(), parts.size() + 1);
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

  Result<Merged> r = mergeFiles(FFmpegCtx{}, parts, "Rec/out.mp4", "out.mp4");
  const double duration = testing::probeMedia("Rec/out.mp4").videoDuration;
  fs::current_path(before);

  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->how, MergeMethod::ffmpeg);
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
    // Another program wrote a file under the chosen name meanwhile: it stays. The joined
    // bytes are no MP4 and are not named as one.
    putFile(d + "/out.bin", std::string(100, 'o'));

    Result<Merged> r = mergeFiles(c.ff, {d + "/a", d + "/b", d + "/c"}, d + "/out.mp4", "out.mp4");

    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->how, MergeMethod::bytes);
    EXPECT_EQ(r->path, d + "/out_2.bin");
    EXPECT_EQ(fileBytes(d + "/out_2.bin"),
              std::string(10, 'a') + std::string(20, 'b') + std::string(30, 'c'));
    EXPECT_EQ(fileBytes(d + "/out.bin"), std::string(100, 'o'));
    EXPECT_EQ(testing::entries(d),
              (std::vector<std::string>{"a", "b", "c", "out.bin", "out_2.bin"}));
  }
}

// Links planted under the names of the join's list and output, to a file of the user's:
// both are made anew (FFmpeg's output before FFmpeg runs), so the file stays as it was.
TEST(Merge, APlantedLinkIsNeverWrittenThrough) {
  TempDir tmp, outside;
  const std::string d = tmp.str(), victim = outside.str() + "/bashrc";
  putFile(victim, "keep me");
  std::vector<std::string> parts = convertedParts(d, {2, 2});
  for (const std::string& tag : testing::nextTags(4))
    for (const char* suffix : {".list.txt", ".join.mp4"})
      fs::create_symlink(victim, d + "/out.mp4." + tag + suffix);

  Result<Merged> r = mergeFiles(FFmpegCtx{}, parts, d + "/out.mp4", "out.mp4");

  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->path, d + "/out.mp4");
  EXPECT_TRUE(fileBytes(victim) == "keep me") << "the link was followed";
  EXPECT_FALSE(fs::is_symlink(r->path));
  EXPECT_GT(testing::probeMedia(r->path).videoDuration, 4 - 0.1);
}

// A join that breaks off leaves no half-joined file under the output's name.
TEST(Merge, AMissingPartFailsTheByteJoinAndLeavesNothing) {
  TempDir tmp;
  const std::string d = tmp.str();
  putFile(d + "/a", "first");
  putFile(d + "/c", "third");
  Result<Merged> r =
      mergeFiles(FFmpegCtx{}, {d + "/a", d + "/b", d + "/c"}, d + "/out.mp4", "out.mp4");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "open " + d + "/b: no such file or directory");
  EXPECT_EQ(testing::entries(d), (std::vector<std::string>{"a", "c"}));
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

  Result<Merged> r = mergeFiles(FFmpegCtx{}, parts, d + "/out.mp4", "out.mp4");

  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "FFmpeg nu a putut prelucra inregistrarea");
  EXPECT_EQ(testing::entries(d).size(), parts.size());  // no output, no list
}

// A stop during FFmpeg's join leaves no output and no list.
TEST(Merge, AStopEndsTheJoinWithNothingLeft) {
  TempDir tmp;
  const std::string d = tmp.str();
  putFile(d + "/a.mp4", std::string("\0\0\0\x10"
                                    "ftypisom\0\0\0\0",
                                    16) +
                            "part");
  testing::FakeFFmpeg ffmpeg({testing::FakeFFmpeg::untilCancelled()});

  Result<Merged> r =
      mergeFiles(ffmpeg.ctx([] { return true; }), {d + "/a.mp4"}, d + "/out.mp4", "out.mp4");

  ASSERT_FALSE(r);
  EXPECT_TRUE(r.isStopped());
  EXPECT_EQ(ffmpeg.runs().size(), 1u);
  EXPECT_EQ(testing::entries(d), std::vector<std::string>{"a.mp4"});
}

// Parts cut as the job cuts them join without a gap or a jump at any seam: the first
// part's edit list carries over, and a later part that begins with frames before its
// start (an overlapping recording, cut at the start too) is joined from its first
// picture on, re-encoded at its head or, without an encoder, from its key frame before.
TEST(Merge, CutPartsJoinWithoutAGapAtTheSeams) {
  using testing::Codec;
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> refuse;
    std::vector<testing::Run> runs;
    int silent;  // seconds of lead-in, which the cut part has no sound for
  } cases[] = {
      {"with an encoder",
       [](const std::string&) { return false; },
       {{332, 125}, {0, 100}, {332, 125}, {0, 75}},
       0},
      {"without one",
       [](const std::string& l) { return l.find("libx26") != std::string::npos; },
       {{332, 125}, {0, 100}, {250, 207}, {0, 75}},
       3},
  };
  struct Piece {
    int seconds;
    bool cut;
    double offset, duration;
  } pieces[] = {{30, true, 13.28, 5}, {4, false, 0, 0}, {30, true, 13.28, 5}, {30, true, 0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    std::vector<std::string> parts;
    BoardRecorder board;
    for (const Piece& p : pieces) {
      parts.push_back(tmp.str() + "/~tmp_0_Poarta_" + std::to_string(parts.size()) + ".mp4");
      ASSERT_TRUE(fs::copy_file(testing::recording(testing::marked(Codec::h264, 10, p.seconds)),
                                parts.back()));
      maybeTrim(board.reporter(), FFmpegCtx{}, parts.back(), "Poarta", p.cut, p.offset, p.duration);
    }
    ASSERT_TRUE(board.log().empty()) << board.log().front();
    testing::RefusingFFmpeg ffmpeg(c.refuse);

    Result<Merged> r = mergeFiles(ffmpeg.ctx(), parts, tmp.str() + "/Poarta.mp4", "Poarta.mp4");

    ASSERT_TRUE(r) << r.error();
    testing::expectPicture(tmp.str() + "/Poarta.mp4", c.runs, c.silent);
    EXPECT_EQ(testing::entries(tmp.path()).size(), parts.size() + 1) << "working files left";
  }
}

// FFmpeg only ever reads parts that are MP4 files: a part that stayed as the recorder
// sent it (a manifest or list, say, that conversion refused) is never handed to the
// concat demuxer, which would read the files it names. Raw parts alone are put end to
// end; raw and MP4 parts together cannot be joined.
TEST(Merge, RawPartsNeverReachFFmpeg) {
  TempDir tmp;
  const std::string d = tmp.str();
  const std::string list = "ffconcat version 1.0\nfile '/etc/hostname'\n";
  putFile(d + "/raw.mp4", list);
  putFile(d + "/conv.mp4", std::string("\0\0\0\x10"
                                       "ftypisom\0\0\0\0",
                                       16) +
                               "part");
  testing::FakeFFmpeg ffmpeg({testing::FakeFFmpeg::write()});

  Result<Merged> alone = mergeFiles(ffmpeg.ctx(), {d + "/raw.mp4"}, d + "/a.mp4", "a.mp4");
  Result<Merged> mixed =
      mergeFiles(ffmpeg.ctx(), {d + "/conv.mp4", d + "/raw.mp4"}, d + "/b.mp4", "b.mp4");

  ASSERT_TRUE(alone) << alone.error();
  EXPECT_EQ(alone->how, MergeMethod::bytes);
  EXPECT_EQ(fileBytes(d + "/a.bin"), list);
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error(), "unele parti nu sunt mp4");
  EXPECT_FALSE(fs::exists(d + "/b.mp4"));
  EXPECT_TRUE(ffmpeg.runs().empty());
}

}  // namespace
}  // namespace tarnovid
