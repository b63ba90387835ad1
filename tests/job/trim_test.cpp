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

// Sound that can be neither converted nor copied is dropped with a warning, in a
// conversion and in an exact cut alike (which then begins at its exact frame all the same).
TEST(Trim, KeepsTheVideoAloneWhenTheAudioCannotBeKept) {
  testing::MediaSpec spec;
  spec.seconds = 6;
  spec.fileHeader = false;  // the G.711 sound is taken for MPEG audio
  spec.marked = true;
  struct Case {
    const char* name;
    bool cut;
    double offset, duration, picture;
    int first;
  } cases[] = {
      {"conversion", false, 0, 0, 6, 0},
      {"exact cut", true, 1.52, 3, 3, 38},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string path = tmp.str() + "/~tmp_0_Poarta_3.mp4";
    ASSERT_TRUE(fs::copy_file(testing::recording(spec), path));
    BoardRecorder board;

    maybeTrim(board.reporter(), FFmpegCtx{}, path, "Poarta", c.cut, c.offset, c.duration);

    EXPECT_EQ(board.log(), std::vector<std::string>{"Atentie: fara sunet (formatul audio nu a "
                                                    "putut fi convertit): ~tmp_0_Poarta_3.mp4"});
    MediaInfo m = probeMedia(path);
    EXPECT_EQ(m.videoCodec, "h264");
    EXPECT_EQ(m.audioCodec, "");
    EXPECT_NEAR(m.videoDuration, c.picture, testing::kFrameSeconds / 2);
    std::vector<testing::Frame> frames = testing::decodedFrames(path);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().number, c.first);
    EXPECT_EQ(testing::entries(tmp.path()), std::vector<std::string>{"~tmp_0_Poarta_3.mp4"});
  }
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

  EXPECT_EQ(board.log(),
            std::vector<std::string>{
                kFailed +
                "x.mp4), am pastrat fisierul original: FFmpeg nu a putut prelucra inregistrarea"});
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

// The argument vectors, where no FFmpeg writes anything: every attempt runs. A cut whose
// start lies inside the recording first tries the edit-list cut straight from the
// recording, then to lift its stretch (see media/cut.h), from the lead-in before the start
// and then from the recording's start, with its sound and then without; when nothing
// works, the recording is kept from its start to the interval's end, and last kept whole.
TEST(Trim, TriesTheThreeCodecAttemptsWithTheseArguments) {
  TempDir tmp;
  const std::string x = tmp.str() + "/x.mp4";
  testing::putFile(x, "as fetched");
  const std::string in =
      "-format_whitelist mpeg,mpegts,mov,matroska,avi,h264,hevc -protocol_whitelist file -i " + x;
  // Each temporary name carries a tag of its own; here every tag reads "TAG".
  const std::string out = x + ".TAG.trim.mp4";
  const std::string liftTo = " -f matroska " + x + ".TAG.cut.mkv -map 0:v:0 -c copy " +
                             "-frames:v 1 -f framecrc " + x + ".TAG.cut.txt";
  const std::string all = " -c copy" + liftTo, video = " -c:v copy -an" + liftTo;
  auto attempts = [&](const std::string& head) {
    const std::string mp4 = " -video_track_timescale 90000 -f mp4 " + out;
    return std::vector<std::string>{head + " -c:v copy -c:a aac -b:a 64k" + mp4,
                                    head + " -c copy" + mp4, head + " -c:v copy -an" + mp4};
  };
  // The edit-list cut straight from the recording, entered `lead` seconds before the start.
  auto direct = [&](const std::string& head, const std::string& lead, const std::string& end) {
    const std::string tail =
        " -output_ts_offset -" + lead + " -video_track_timescale 90000 -f mp4 " + out +
        " -map 0:v:0 -c copy -frames:v 1 -flush_packets 1 -f framecrc " + x + ".TAG.cut.txt";
    return std::vector<std::string>{
        head + " -c:v copy -c:a aac -b:a 64k -af atrim=start=" + lead + ":end=" + end + tail,
        head + " -c copy" + tail, head + " -c:v copy -an" + tail};
  };
  auto concat = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    double offset, duration;
    std::vector<std::string> runs;
  } cases[] = {
      {"not cut", 0, 0, attempts("-y " + in)},
      {"offset without duration", 5, 0, attempts("-y " + in)},
      {"cut at the end only", 0, 900, attempts("-y -ss 0.000 " + in + " -t 900.000")},
      {"cut", 300, 300,
       concat(concat(direct("-y -ss 296.000 -t 305.000 " + in + " -t 304.000", "4.000", "304.000"),
                     {"-y -copyts -start_at_zero -ss 285.000 " + in + " -t 601.000" + all,
                      "-y -copyts -start_at_zero " + in + " -t 601.000" + all,
                      "-y -copyts -start_at_zero -ss 285.000 " + in + " -t 601.000" + video,
                      "-y -copyts -start_at_zero " + in + " -t 601.000" + video}),
              concat(attempts("-y -ss 0.000 " + in + " -t 600.000"), attempts("-y " + in)))},
      {"fractions, a start within the lead-ins", 1.2345, 0.5,
       concat(concat(direct("-y -t 2.734 " + in + " -t 1.734", "1.234", "1.734"),
                     {"-y -copyts -start_at_zero " + in + " -t 2.734" + all,
                      "-y -copyts -start_at_zero " + in + " -t 2.734" + video}),
              concat(attempts("-y -ss 0.000 " + in + " -t 1.734"), attempts("-y " + in)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFFmpeg ffmpeg({FakeFFmpeg::empty()});
    BoardRecorder board;
    Status st = trimFile(board.reporter(), ffmpeg.ctx(), x, c.offset, c.duration);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "fisier gol");
    const std::regex tag(R"(\.[0-9a-f]{12}-[0-9]+\.)");
    std::vector<std::string> runs;
    for (const std::string& r : ffmpeg.runs()) runs.push_back(std::regex_replace(r, tag, ".TAG."));
    EXPECT_EQ(runs, c.runs);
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
      {"write", {write}, 1, testing::tinyMp4(), false},
      {"empty write", {empty, write}, 2, testing::tinyMp4(), false},
      {"fail empty write", {fail, empty, write}, 3, testing::tinyMp4(), true},
      {"fail fail fail", {fail}, 3, "exit status 1", false},
      // Never a lesser attempt for an FFmpeg that did not run: it would drop the sound.
      {"cannot start",
       {FakeFFmpeg::cannotStart(), write},
       1,
       "exec: \"ffmpeg\": resource temporarily unavailable",
       false},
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
  EXPECT_EQ(fileBytes(out), testing::tinyMp4());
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

// A "recording" that is a DASH manifest, an HLS playlist or a concat list naming another
// file of this machine makes FFmpeg read nothing: the conversion fails, the file stays
// as fetched, and no copy of the named file appears.
TEST(Trim, ARecordingCannotMakeFFmpegReadOtherFiles) {
  TempDir tmp;
  const std::string secret = tmp.str() + "/secret.mp4";
  ASSERT_TRUE(testing::copyRecording(4, secret));
  ASSERT_TRUE(trimFile(BoardRecorder().reporter(), FFmpegCtx{}, secret, 0, 0));
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"DASH manifest",
       "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
       "type=\"static\" mediaPresentationDuration=\"PT4S\" minBufferTime=\"PT1S\" "
       "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"><Period><AdaptationSet "
       "mimeType=\"video/mp4\"><Representation id=\"1\" bandwidth=\"100000\" "
       "codecs=\"avc1.64000d\" width=\"320\" height=\"240\"><BaseURL>file://" +
           secret + "</BaseURL></Representation></AdaptationSet></Period></MPD>\n"},
      {"HLS playlist",
       "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\n" + secret + "\n#EXT-X-ENDLIST\n"},
      {"concat list", "ffconcat version 1.0\nfile '" + secret + "'\n"},
  };
  for (const Case& c : cases) {
    for (bool cut : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (cut ? ", cut" : ""));
      const std::string x = tmp.str() + "/x.mp4";
      testing::putFile(x, c.text);
      BoardRecorder board;

      maybeTrim(board.reporter(), FFmpegCtx{}, x, "x.mp4", cut, 1, 2);

      ASSERT_EQ(board.log().size(), 1u);
      EXPECT_EQ(board.log()[0].rfind(kFailed + "x.mp4)", 0), 0u) << board.log()[0];
      EXPECT_EQ(fileBytes(x), c.text);
      EXPECT_EQ(testing::entries(tmp.path()), (std::vector<std::string>{"secret.mp4", "x.mp4"}));
    }
  }
}

}  // namespace
}  // namespace tarnovid
