// Exact cuts of recordings with real FFmpeg: which frame a cut file begins with, when it
// shows it, how long its picture lasts and whether its sound keeps in step, measured on
// marked recordings (each frame carries its number, each second of sound begins with a
// tone; see support/media.h).
#include "media/cut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "job/trim.h"
#include "support/fake_ffmpeg.h"
#include "support/fake_tools.h"
#include "support/media.h"
#include "support/picture_checks.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace tarnovid {
namespace {

using testing::Codec;
using testing::expectPicture;
using testing::kFps;
using testing::marked;
using testing::TempDir;

TEST(ExactCut, BeginsWithTheFrameAtTheStartAndLastsTheInterval) {
  struct Case {
    const char* name;
    Codec codec;
    int keyEvery;
    double offset, duration;
  } cases[] = {
      {"H.264, a key frame every 2 s", Codec::h264, 2, 13.28, 10},
      {"H.264, every 10 s", Codec::h264, 10, 13.28, 10},
      {"H.265, every 2 s", Codec::h265, 2, 13.28, 10},
      {"H.265, every 10 s", Codec::h265, 10, 16.28, 10},
      {"the key frame before lies beyond the lead-in", Codec::h264, 20, 17.28, 5},
      {"a start within the first second", Codec::h264, 10, 0.52, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string path = tmp.str() + "/Poarta.mp4";
    ASSERT_TRUE(fs::copy_file(testing::recording(marked(c.codec, c.keyEvery)), path));
    testing::BoardRecorder board;

    maybeTrim(board.reporter(), FFmpegCtx{}, path, "Poarta.mp4", true, c.offset, c.duration);

    EXPECT_TRUE(board.log().empty()) << board.log().front();
    expectPicture(path, {{int(std::lround(c.offset * kFps)), int(std::lround(c.duration * kFps))}});
    EXPECT_EQ(testing::entries(tmp.path()), std::vector<std::string>{"Poarta.mp4"});
  }
}

// Streams as cameras record them and FFmpeg's own muxers put them together: H.265, pictures
// in decoding order, a time stamp only on some packets, MPEG-1 packs, transport streams.
TEST(ExactCut, BeginsWithTheFrameAtTheStartInStreamsWithBFramesAndWithoutTimeStamps) {
  auto muxed = [](Codec codec, testing::Mux mux, int bframes) {
    testing::MediaSpec m = marked(codec, 10);
    m.mux = mux;
    m.bframes = bframes;
    return m;
  };
  // Some cuts end with the recording, whose last pictures end no packet of their own.
  struct Case {
    const char* name;
    testing::MediaSpec spec;
    double duration;
  } cases[] = {
      {"H.265 in a program stream", muxed(Codec::h265, testing::Mux::ffmpegPs, 4), 10},
      {"H.265 in a program stream, to its end", muxed(Codec::h265, testing::Mux::ffmpegPs, 4),
       16.72},
      {"H.264 with 2 B-frames in a program stream", muxed(Codec::h264, testing::Mux::ffmpegPs, 2),
       10},
      {"H.265 in a transport stream", muxed(Codec::h265, testing::Mux::ffmpegTs, 4), 10},
      {"H.265 in a transport stream, to its end", muxed(Codec::h265, testing::Mux::ffmpegTs, 4),
       16.72},
      {"H.264 with 2 B-frames and G.711 sound, as recorders mux it",
       muxed(Codec::h264, testing::Mux::recorder, 2), 10},
      {"H.265 with 4 B-frames and G.711 sound, as recorders mux it",
       muxed(Codec::h265, testing::Mux::recorder, 4), 16.72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string path = tmp.str() + "/Poarta.mp4";
    ASSERT_TRUE(fs::copy_file(testing::recording(c.spec), path));
    std::vector<std::string> runs;
    testing::RefusingFFmpeg ffmpeg([&](const std::string& l) {
      runs.push_back(l);
      return false;
    });
    testing::BoardRecorder board;

    maybeTrim(board.reporter(), ffmpeg.ctx(), path, "Poarta.mp4", true, 13.28, c.duration);

    EXPECT_TRUE(board.log().empty()) << board.log().front();
    EXPECT_EQ(runs.size(), 1u) << "not cut straight from the recording";
    // The interval's last pictures are B-frames decoded from the next P-frame and the
    // B-frame in the middle: the file ends with them, shown, a few pictures more.
    expectPicture(path, {{332, int(std::lround(c.duration * kFps))}}, 0, c.spec.bframes - 1);
    EXPECT_EQ(testing::entries(tmp.path()), std::vector<std::string>{"Poarta.mp4"});
  }
}

bool has(const std::string& line, const char* what) { return line.find(what) != std::string::npos; }

// However far the key frame before the start lies, the cut is one FFmpeg run straight from
// the recording, entered right before that key frame: the frames before the start that
// the file keeps hidden are exactly those from that key frame on, no more.
TEST(ExactCut, EntersTheRecordingRightBeforeTheKeyFrameBeforeTheStart) {
  struct Case {
    const char* name;
    Codec codec;
    int keyEvery;
    double offset, key;
  } cases[] = {
      {"H.264, 6.28 s after a key frame", Codec::h264, 10, 16.28, 10},
      {"H.265, 6.28 s after a key frame", Codec::h265, 10, 16.28, 10},
      {"17.28 s after the recording's only key frame before", Codec::h264, 20, 17.28, 0},
      {"key frames 2 s apart", Codec::h264, 2, 13.28, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string path = tmp.str() + "/x.mp4";
    ASSERT_TRUE(fs::copy_file(testing::recording(marked(c.codec, c.keyEvery)), path));
    std::vector<std::string> runs;
    testing::RefusingFFmpeg ffmpeg([&](const std::string& l) {
      runs.push_back(l);
      return false;
    });
    testing::BoardRecorder board;

    Status st = trimFile(board.reporter(), ffmpeg.ctx(), path, c.offset, 5);

    ASSERT_TRUE(st) << st.error();
    EXPECT_EQ(runs.size(), 1u);
    expectPicture(path, {{int(std::lround(c.offset * kFps)), 5 * kFps}});
    EXPECT_NEAR(testing::storedVideoPackets(path) - 5 * kFps, (c.offset - c.key) * kFps, 1);
  }
}

// When a way cannot write its file, the next one takes over, and none loses a frame of
// the interval: the re-encoded head is as exact as the edit list, the key frame cut
// begins at the key frame before the start, and without any edit-list way the recording
// is kept from its own start.
TEST(ExactCut, EachFallbackKeepsEveryFrameOfTheInterval) {
  // Both edit-list ways: straight from the recording, and from the lifted copy entered at
  // the start itself (the key frame cut enters it at 10 s).
  auto editList = [](const std::string& l) {
    return has(l, "-output_ts_offset") ||
           (has(l, "-ss 13.280 -seek_timestamp") && l.ends_with(".trim.mp4") && !has(l, "concat"));
  };
  auto reencode = [](const std::string& l) { return has(l, "libx26"); };
  auto lift = [](const std::string& l) { return has(l, "matroska "); };
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> refuse;
    int first, count;
  } cases[] = {
      {"no edit list", editList, 332, 250},
      {"no edit list, no encoder", [&](const std::string& l) { return editList(l) || reencode(l); },
       250, 250 + 82},
      {"no edit list straight from the recording, no lifted copy",
       [&](const std::string& l) { return has(l, "-output_ts_offset") || lift(l); }, 0, 332 + 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string path = tmp.str() + "/x.mp4";
    ASSERT_TRUE(fs::copy_file(testing::recording(marked(Codec::h264, 10)), path));
    testing::RefusingFFmpeg ffmpeg(c.refuse);
    testing::BoardRecorder board;

    Status st = trimFile(board.reporter(), ffmpeg.ctx(), path, 13.28, 10);

    ASSERT_TRUE(st) << st.error();
    expectPicture(path, {{c.first, c.count}});
    EXPECT_EQ(testing::entries(tmp.path()), std::vector<std::string>{"x.mp4"});
  }
}

}  // namespace
}  // namespace tarnovid
