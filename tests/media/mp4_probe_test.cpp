// The MP4 reader against files the real FFmpeg wrote, and against broken box trees.
#include "media/mp4_probe.h"

#include <gtest/gtest.h>

#include "job/trim.h"
#include "platform/process.h"
#include "support/fake_ffmpeg.h"
#include "support/fake_tools.h"
#include "support/media.h"
#include "support/temp_dir.h"

namespace tarnovid {
namespace {

using testing::TempDir;

// Tracks and lengths as FFmpeg's own reader sees them; a cut's edit list counts, not the
// frames before the start it keeps hidden.
TEST(Mp4Probe, ReadsTheTracksAndLengthsFFmpegWrote) {
  // The exact cut asks for 3 seconds starting at 2.52, so it ends at 5.52, inside the 6 second
  // recording. Its expected length is therefore the 3 asked for, not what remains of the source.
  struct Case {
    const char* name;
    bool audio;
    TrimAsk ask;
    double video;
  } cases[] = {
      {"conversion", true, {}, 6},
      {"without sound", false, {}, 6},
      {"exact cut with an edit list", true, {2.52, 3, {}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string out = tmp.str() + "/x.mp4";
    testing::MediaSpec spec;
    spec.seconds = 6;
    spec.audio = c.audio;
    spec.keyEvery = 2;
    // An ASSERT leaves the whole test, not just this case. Without a converted file the probe
    // below would fail for a reason that has nothing to do with the reader.
    ASSERT_TRUE(convertRecording(FFmpegCtx{}, testing::recording(spec), out, c.ask));

    Result<Mp4Info> info = probeMp4(out);

    ASSERT_TRUE(info) << info.error();
    EXPECT_TRUE(info->has("vide"));
    EXPECT_EQ(info->has("soun"), c.audio);
    EXPECT_NEAR(info->duration("vide"), c.video, testing::kFrameSeconds);
    // The same length is checked twice, against the number asked for and against what probeMedia
    // reads from the same file. Both may differ by one frame at most.
    EXPECT_NEAR(info->duration("vide"), testing::probeMedia(out).videoDuration,
                testing::kFrameSeconds);
  }
}

TEST(Mp4Probe, RefusesWhatIsNoMp4) {
  const std::string good = testing::tinyMp4();
  struct Case {
    const char* name;
    // Literals with zero bytes are given an explicit length, since std::string would otherwise
    // stop at the first zero. Box sizes are big-endian: 7f 00 00 00 claims 2130706432 bytes, far
    // past the end, and 00 00 00 04 claims 4, less than the 8 bytes of size and type.
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"a program stream", std::string("\0\0\1\xba", 4) + std::string(100, '\0')},
      {"no moov", good.substr(0, 20)},
      {"moov cut short", good.substr(0, good.size() - 30)},
      {"a box larger than the file", good.substr(0, 20) + std::string("\x7f\0\0\0moov", 8)},
      {"a box smaller than its header", good.substr(0, 20) + std::string("\0\0\0\4moov", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string path = tmp.str() + "/x.mp4";
    testing::putFile(path, c.bytes);
    Result<Mp4Info> info = probeMp4(path);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(), "nu e un fisier mp4");
  }
  // The undamaged bytes must pass, or the refusals above could come from tinyMp4 itself and prove
  // nothing about the damage.
  TempDir tmp;
  testing::putFile(tmp.str() + "/x.mp4", good);
  Result<Mp4Info> info = probeMp4(tmp.str() + "/x.mp4");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->tracks.size(), 2u);
}

TEST(Mp4Probe, TellsWhatARecordingIs) {
  TempDir tmp;
  const std::string ps = testing::sampleRecording(2);
  const std::string ts = tmp.str() + "/x.ts";
  // Stream copy changes only the container, so ps and ts carry the same encoded streams and must
  // still be told apart.
  ASSERT_TRUE(platform::run(systemFFmpeg().find(),
                            {"-v", "error", "-i", ps, "-c", "copy", "-f", "mpegts", ts}));
  testing::putFile(tmp.str() + "/x.mp4", testing::tinyMp4());
  testing::putFile(tmp.str() + "/x.xml", "<?xml version=\"1.0\"?><ResponseStatus/>");
  EXPECT_EQ(recordingKind(ps), RecordingKind::programStream);
  EXPECT_EQ(recordingKind(ts), RecordingKind::transportStream);
  EXPECT_EQ(recordingKind(tmp.str() + "/x.mp4"), RecordingKind::mp4);
  EXPECT_EQ(recordingKind(tmp.str() + "/x.xml"), RecordingKind::unknown);
}

}  // namespace
}  // namespace tarnovid
