// The key frame before a point, read from a recording's packet headers, against the key
// frames FFmpeg itself finds in the same recording.
#include "media/keyframe_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "media/ffmpeg_args.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/fake_tools.h"
#include "support/media.h"
#include "support/picture_checks.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace tarnovid {
namespace {

using testing::Codec;
using testing::TempDir;

// The times of the key frames FFmpeg reads in `path`, counted as "-ss" counts.
std::vector<double> ffmpegKeyFrames(const std::string& path, const std::string& dir) {
  const std::string report = dir + "/keys.txt";
  std::vector<double> keys;
  Status st = platform::run("ffmpeg", {"-v", "error", "-y", "-i", path, "-map", "0:v:0", "-c",
                                       "copy", "-f", "framecrc", report});
  EXPECT_TRUE(st) << st.error();
  Result<std::string> text = platform::readWholeFile(report, 64 << 20);
  std::optional<PacketReport> r = text ? parseFramecrc(*text) : std::nullopt;
  if (!r) return keys;
  for (const PacketReport::Packet& p : r->packets)
    if (p.key) keys.push_back(p.pts);
  return keys;
}

// The recording without its program stream maps: the codec must be told from the video.
std::string withoutStreamMap(const std::string& path, const std::string& dest) {
  std::ifstream in(path, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string out;
  for (std::size_t i = 0; i < b.size();) {
    if (i + 6 <= b.size() && b.compare(i, 4, std::string("\0\0\1\xbc", 4)) == 0) {
      const std::size_t end = i + 6 + ((std::size_t(uint8_t(b[i + 4])) << 8) | uint8_t(b[i + 5]));
      if (end + 3 <= b.size() && b.compare(end, 3, std::string("\0\0\1", 3)) == 0) {
        i = end;
        continue;
      }
    }
    out += b[i++];
  }
  testing::putFile(dest, out);
  return dest;
}

TEST(KeyFrameScan, FindsTheKeyFrameFFmpegBeginsWith) {
  TempDir tmp;
  testing::MediaSpec longGop = testing::marked(Codec::h264, 20, 180);
  longGop.marked = false;
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"H.264, a key frame every 2 s", testing::recording(testing::marked(Codec::h264, 2))},
      {"H.264, every 10 s", testing::recording(testing::marked(Codec::h264, 10))},
      {"H.265, every 10 s", testing::recording(testing::marked(Codec::h265, 10))},
      {"H.265 without a stream map",
       withoutStreamMap(testing::recording(testing::marked(Codec::h265, 2)), tmp.str() + "/h.mpg")},
      // Long enough for the binary search, and a key frame further back than the first walk.
      {"H.264, 3 minutes, every 20 s", testing::recording(longGop)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> keys = ffmpegKeyFrames(c.path, tmp.str());
    ASSERT_GE(keys.size(), 2u);
    for (double at :
         {0.0, 0.52, keys[1], keys[1] - 0.04, 13.28, 17.28, 29.9, 119.5, 159.0, 400.0}) {
      SCOPED_TRACE(at);
      double expected = keys.front();
      for (double k : keys)
        if (k <= at + 0.001) expected = k;
      std::optional<double> found = keyFrameBefore(c.path, at);
      ASSERT_TRUE(found);
      EXPECT_NEAR(*found, expected, 0.001);
    }
  }
}

// Recordings put together by FFmpeg's own muxers: pictures in decoding order, time stamps
// on some packets only, MPEG-1 packs, transport streams.
testing::MediaSpec muxed(Codec codec, testing::Mux mux, int bframes) {
  testing::MediaSpec m = testing::marked(codec, 10);
  m.mux = mux;
  m.bframes = bframes;
  return m;
}

const struct Muxed {
  const char* name;
  testing::MediaSpec spec;
} kMuxed[] = {
    {"H.265 in a program stream", muxed(Codec::h265, testing::Mux::ffmpegPs, 4)},
    {"H.264 with 2 B-frames in a program stream", muxed(Codec::h264, testing::Mux::ffmpegPs, 2)},
    {"H.265 in a transport stream", muxed(Codec::h265, testing::Mux::ffmpegTs, 4)},
};

// ffprobe's start times of the file and of its video: the first key frame lies that much
// after the time "-ss" counts from.
double videoStartsAfter(const std::string& path) {
  const std::string out =
      testing::outputOf("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "stream=start_time:format=start_time", "-of", "csv=p=0", path});
  // The video's line first (a transport stream's program repeats it), the file's last.
  const std::size_t last = out.find_last_of('\n', out.size() - 2);
  return std::stod(out.substr(0, out.find('\n'))) - std::stod(out.substr(last + 1));
}

TEST(KeyFrameScan, ReadsPicturesInDecodingOrderAndPacketsWithoutTimeStamps) {
  for (const Muxed& m : kMuxed) {
    SCOPED_TRACE(m.name);
    const std::string path = testing::recording(m.spec);
    const double first = videoStartsAfter(path);
    for (double at : {first, 9.9, 10.0 + first, 13.28, 25.0}) {
      SCOPED_TRACE(at);
      const double expected = first + 10 * std::floor((at - first + 0.001) / 10);
      std::optional<double> found = keyFrameBefore(path, at);
      ASSERT_TRUE(found);
      EXPECT_NEAR(*found, std::max(first, expected), 0.001);
    }
    std::optional<CutPoints> cp = cutPoints(path, 13.28, 23.28);
    ASSERT_TRUE(cp);
    EXPECT_LE(cp->enter, cp->key);
    EXPECT_EQ(cp->restamp, m.spec.mux == testing::Mux::ffmpegPs);
  }
}

TEST(KeyFrameScan, AnswersNothingForFilesThatAreNoProgramStream) {
  TempDir tmp;
  const std::string mp4 = tmp.str() + "/x.mp4";
  ASSERT_TRUE(platform::run(
      "ffmpeg", {"-v", "error", "-i", testing::sampleRecording(2), "-c:v", "copy", "-an", mp4}));
  testing::putFile(tmp.str() + "/empty.mpg", "");
  testing::putFile(tmp.str() + "/text.mpg", std::string(100000, 'x'));
  for (const char* name : {"x.mp4", "empty.mpg", "text.mpg", "missing.mpg"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(keyFrameBefore(tmp.str() + "/" + name, 1));
    EXPECT_FALSE(restampStretch(tmp.str() + "/" + name, 1, 2, tmp.str() + "/copy.mpg"));
    EXPECT_FALSE(fs::exists(tmp.str() + "/copy.mpg"));
  }
}

// The copy holds the stretch from the key frame before the start with a time stamp on
// every picture, as FFmpeg reads it: its pictures are the recording's, in order, and
// FFmpeg gives each its time without guessing. A transport stream is not copied so.
TEST(KeyFrameScan, RestampedCopyStampsEveryPicture) {
  TempDir tmp;
  const std::string copy = tmp.str() + "/copy.mpg";
  Result<double> end = restampStretch(testing::recording(kMuxed[0].spec), 13.28, 18.28, copy);
  ASSERT_TRUE(end) << end.error();
  const std::string packets =
      testing::outputOf("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "packet=pts_time,dts_time,flags", "-of", "csv=p=0", copy});
  // The key frame 10.01 s after the recording's first stamp, and the copy's base.
  EXPECT_NEAR(std::stod(packets), 10.01 + kRestampBase, 0.001);
  EXPECT_NE(packets.substr(0, packets.find('\n')).find(",K"), std::string::npos);
  EXPECT_EQ(packets.find("N/A"), std::string::npos);
  std::vector<testing::Frame> frames = testing::decodedFrames(copy);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front().number, 250);
  for (std::size_t i = 1; i < frames.size(); ++i)
    ASSERT_EQ(frames[i].number, frames[i - 1].number + 1) << frames[i].time;
  EXPECT_GE(frames.back().number, 456);
  EXPECT_NEAR(*end - kRestampBase, 18.28, 0.2);
  EXPECT_FALSE(
      restampStretch(testing::recording(kMuxed[2].spec), 13.28, 18.28, tmp.str() + "/ts.mpg"));
}

}  // namespace
}  // namespace tarnovid
