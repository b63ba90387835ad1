// The one stop rule of conversions and cuts: a lesser way (sound dropped, a cut that
// begins earlier, the recording kept whole) answers only FFmpeg refusing the recording;
// anything else ends the attempts where it happened, and every lesser result says so.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>

#include "job/trim.h"
#include "support/fake_ffmpeg.h"
#include "support/fake_tools.h"
#include "support/media.h"
#include "support/picture_checks.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace tarnovid {
namespace {

using testing::entries;
using testing::FakeFFmpeg;
using testing::fileBytes;
using testing::TempDir;

bool has(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// A cut inside the recording runs, when FFmpeg refuses every way: the three attempts
// straight from the recording, four lifts, the three attempts from the recording's
// start, the three of the whole recording. A conversion runs its three attempts.
constexpr std::size_t kCutRuns = 13, kConversionRuns = 3;

TEST(Ladder, EndsAtTheFirstFailureThatIsNotTheRecordings) {
  struct Ender {
    const char* name;
    FakeFFmpeg::Step step;
    bool roomGone;  // the step fails and the output's folder takes nothing more
    ErrKind kind;
  } enders[] = {
      {"cannot start", FakeFFmpeg::cannotStart(), false, ErrKind::notStarted},
      {"killed",
       [](const std::vector<std::string>&, const CancelFn&) -> Status {
         return Err("signal: killed", ErrKind::killed);
       },
       false, ErrKind::killed},
      {"disk full", FakeFFmpeg::fail(), true, ErrKind::noSpace},
  };
  for (const Ender& e : enders) {
    for (bool cut : {true, false}) {
      const std::size_t rungs = cut ? kCutRuns : kConversionRuns;
      for (std::size_t at = 1; at <= rungs; ++at) {
        SCOPED_TRACE(std::string(e.name) + (cut ? ", cut" : ", conversion") + ", run " +
                     std::to_string(at));
        TempDir tmp;
        const std::string x = tmp.str() + "/x.rec", out = tmp.str() + "/x.mp4";
        testing::putFile(x, "as fetched");
        std::vector<FakeFFmpeg::Step> plan(at - 1, FakeFFmpeg::fail());
        plan.push_back(e.step);
        plan.push_back(FakeFFmpeg::write());
        FakeFFmpeg ffmpeg(plan);
        FFmpegCtx ctx = ffmpeg.ctx();
        ctx.outputCheck = [&](const std::string&) -> Status {
          if (e.roomGone && ffmpeg.runs().size() == at) return Err("disc plin", ErrKind::noSpace);
          return {};
        };

        Result<Converted> r =
            convertRecording(ctx, x, out, cut ? TrimAsk{300, 300, {}} : TrimAsk{});

        ASSERT_FALSE(r);
        EXPECT_EQ(r.kind(), e.kind) << r.error();
        EXPECT_EQ(ffmpeg.runs().size(), at);
        EXPECT_EQ(fileBytes(x), "as fetched");
        EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"x.rec"});
      }
    }
  }
}

// Each lesser way that works is named, with the times the file really begins at.
TEST(Ladder, ALesserCutSaysWhatItGaveInstead) {
  auto direct = [](const std::string& l) { return has(l, "-output_ts_offset"); };
  auto lifted = [](const std::string& l) { return has(l, "-f matroska"); };
  auto exactFromLift = [](const std::string& l) {
    return (has(l, "-ss 13.280 -seek_timestamp") && !has(l, "framecrc")) || has(l, "libx26");
  };
  auto cutAtAll = [](const std::string& l) { return has(l, " -t "); };
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> refuse;
    std::string warning;
    double length;
  } cases[] = {
      {"exact", [](const std::string&) { return false; }, "", 10},
      {"at the key frame before",
       [&](const std::string& l) { return direct(l) || exactFromLift(l); },
       "Atentie: taiat de la 07:00:10 in loc de 07:00:13", 13.28},
      {"from the recording's start", [&](const std::string& l) { return direct(l) || lifted(l); },
       "Atentie: taiat de la 07:00:00 in loc de 07:00:13", 23.28},
      {"whole", cutAtAll, "Atentie: pastrat intreg, taierea nu a reusit", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string out = tmp.str() + "/x.mp4";
    testing::RefusingFFmpeg ffmpeg(c.refuse);

    Result<Converted> r = convertRecording(
        ffmpeg.ctx(), testing::recording(testing::marked(testing::Codec::h264, 10)), out,
        TrimAsk{13.28, 10, "2024-03-05T07:00:00Z"});

    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(warningText(r->warnings), c.warning);
    EXPECT_NEAR(r->length, c.length, 2 * testing::kFrameSeconds);
    EXPECT_EQ(testing::probeMedia(out).audioCodec, "aac");
  }
}

// An FFmpeg killed by someone else is no sign of a recording FFmpeg cannot read: no
// video-only copy takes the place of the conversion.
TEST(Ladder, AKilledFFmpegEndsTheConversion) {
  for (bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut" : "conversion");
    TempDir tmp;
    testing::KillingFFmpeg ffmpeg([](const std::string& l) { return has(l, "-c:a aac"); });
    const std::string out = tmp.str() + "/x.mp4";

    Result<Converted> r = convertRecording(ffmpeg.ctx(), testing::sampleRecording(6), out,
                                           cut ? TrimAsk{2, 3, {}} : TrimAsk{});

    ASSERT_FALSE(r);
    EXPECT_EQ(r.kind(), ErrKind::killed) << r.error();
    EXPECT_EQ(ffmpeg.runs().size(), 1u);
    EXPECT_TRUE(entries(tmp.path()).empty());
  }
}

// A small file system of its own, unmounted at the end.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& at, const char* size) : at_(at) {
    fs::create_directories(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// A disk that fills during the AAC attempt: the attempts end there with the disk named,
// instead of a video-only copy passing for a sound format FFmpeg cannot convert.
TEST(Ladder, AFullDiskEndsTheConversionWithoutDroppingTheSound) {
  TempDir tmp;
  SmallDisk disk(tmp.path() / "disk", "2m");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs to be had (needs root)";
  const std::string in = testing::sampleRecording(20);
  // Room for less than the converted file, but for a good part of it.
  const auto room = fs::space(tmp.path() / "disk").available;
  const auto rec = fs::file_size(in);
  ASSERT_GT(room, rec / 2);
  if (room > rec / 2)
    testing::putFile((tmp.path() / "disk/fill").string(), std::string(room - rec / 2, 'f'));
  int runs = 0;
  testing::RefusingFFmpeg ffmpeg([&](const std::string&) {
    ++runs;
    return false;
  });
  const std::string out = (tmp.path() / "disk/x.mp4").string();

  Result<Converted> r = convertRecording(ffmpeg.ctx(), in, out, TrimAsk{});

  ASSERT_FALSE(r);
  EXPECT_TRUE(r.isIo()) << r.error();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(entries(tmp.path() / "disk"), std::vector<std::string>{"fill"});
}

}  // namespace
}  // namespace tarnovid
