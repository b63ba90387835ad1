// fetch against the simulated recorder: the ".part" file, the board and the error lines.
#include "job/fetch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "download.h"
#include "job/naming.h"
#include "job/temp_names.h"
#include "job/test_board.h"
#include "sim.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace tarnovid {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TestBoard;

constexpr std::int64_t kSize = 5767168;  // 5.5 MiB

std::string readFile(const fs::path& p) { return testing::fileBytes(p.string()); }
using testing::entries;

class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::DeviceConfig cfg;
    cfg.recordings = {
        sim::Recording{1, "2024-03-05T07:00:00Z", "2024-03-05T07:10:00Z", "rec1", kSize, ""}};
    dev = std::make_unique<sim::Device>(cfg);
    ASSERT_EQ(dev->start(), "");
    nvr = newNvr("127.0.0.1", dev->portText(), "admin", "Parola.123", false);
  }

  static std::string recording() {
    std::string want(kSize, '\0');
    sim::generatedBytes(0, want.data(), want.size());
    return want;
  }

  std::string target() const { return (dir.path() / "x.mp4").string(); }

  Clip clip(const std::string& name = "rec1") {
    return Clip{"Intrare", "2024-03-05T07:00:00Z", "2024-03-05T07:10:00Z",
                "rtsp://127.0.0.1/Streaming/tracks/101/?name=" + name, 0};
  }

  std::unique_ptr<sim::Device> dev;
  std::shared_ptr<Nvr> nvr;
  TempDir dir;
  TestBoard board;
};

TEST_F(FetchTest, CompleteRecordingTakesTheTargetName) {
  // Clip 3 of 7, the first two done: the bar starts at 2/7 and moves on to 3/7 at the end.
  std::vector<Clip> job(7, clip());
  JobBoard jb(board.reporter(), job);
  jb.pass(0);
  jb.pass(1);
  Fetched got =
      fetch(clip(), *nvr, target(), "x.mp4", FetchShow{"eticheta", 2, 7, 2}, board.reporter(), jb);

  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (dir.path() / "x.mp4").string());
  EXPECT_TRUE(readFile(*got) == recording());
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"x.mp4"});
  Progress p = board.board();
  EXPECT_EQ(p.msg, "(3/7) eticheta - 5.5 MB");
  EXPECT_EQ(board.percents(), (std::vector<int>{14, 28, 42}));
  EXPECT_TRUE(p.transfers.empty());
  EXPECT_TRUE(p.running);
  EXPECT_TRUE(p.logAbsent);
}

TEST_F(FetchTest, FailedOrStoppedTransferLeavesNothing) {
  struct Case {
    const char* name;
    std::string recording;
    std::int64_t cutAfter;
    bool stop;
    std::string logPrefix;  // empty: no line at all
  } cases[] = {
      {"status 404", "missing", -1, false, "Eroare eticheta: HTTP 404"},
      {"body ends short", "rec1", 1000000, false, "Eroare eticheta: "},
      {"stop mid-transfer", "rec1", -1, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestBoard b;
    JobBoard jb(b.reporter(), {clip()});
    if (c.stop) b.stopWhenShown("(1/1)");
    dev->configure([&](sim::DeviceConfig& cfg) { cfg.download.cutAfter = c.cutAfter; });
    EXPECT_FALSE(fetch(clip(c.recording), *nvr, target(), "x.mp4", FetchShow{"eticheta", 0, 1, 0},
                       b.reporter(), jb));
    EXPECT_TRUE(entries(dir.path()).empty());
    Progress p = b.board();
    if (c.logPrefix.empty()) {
      EXPECT_TRUE(p.logAbsent);
    } else {
      // A body that ends short is fetched again, twice, before it counts as failed.
      std::vector<std::string> want;
      if (c.cutAfter >= 0) want = {"eticheta: reluat (2/3)", "eticheta: reluat (3/3)"};
      ASSERT_EQ(p.log.size(), want.size() + 1) << p.log.back();
      for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(p.log[k], want[k]);
      EXPECT_EQ(p.log.back().rfind(c.logPrefix, 0), 0u) << p.log.back();
      if (c.cutAfter >= 0) {
        EXPECT_GT(p.log.back().size(), c.logPrefix.size());  // the client's own text follows
      }
    }
  }
}

TEST_F(FetchTest, UnwritableFolderIsNamedByTheTargetFile) {
  const fs::path folder = dir.path() / "nu-exista";
  JobBoard jb(board.reporter(), {clip()});
  EXPECT_FALSE(fetch(clip(), *nvr, (folder / "x.mp4").string(), "x.mp4",
                     FetchShow{"eticheta", 0, 1, 0}, board.reporter(), jb));
  Progress p = board.board();
  ASSERT_EQ(p.log.size(), 1u);
  EXPECT_EQ(p.log[0], "Eroare x.mp4: dosarul nu mai exista: " + folder.string());
  EXPECT_TRUE(dev->log("/ISAPI/ContentMgmt/download").empty());  // nothing was asked for
}

// Another program writing into the same folder: a file that takes the recording's name
// while the recording streams is kept, and the recording takes the next free name. When
// every name is taken by the time it is complete, the fetch is no success and the
// complete ".part" file stays for the user.
TEST_F(FetchTest, NamesTakenMeanwhileAreNeverReplaced) {
  struct Case {
    const char* name;
    int taken;         // x.mp4, x_2.mp4, ... written by "another program" mid-transfer
    std::string want;  // the recording's name, or empty when it has none
  } cases[] = {
      {"the name", 1, "x_2.mp4"},
      {"the name and the next", 2, "x_3.mp4"},
      {"every name", kMaxNameTries, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    TestBoard b;
    bool planted = false;
    Reporter rep = b.reporter();
    const auto show = rep.setProg;
    rep.setProg = [&](const std::function<void(Progress&)>& update) {
      show(update);
      if (planted) return;
      planted = true;
      for (int n = 1; n <= c.taken; ++n)
        testing::putFile(
            (folder.path() / (n == 1 ? "x.mp4" : "x_" + std::to_string(n) + ".mp4")).string(),
            "theirs");
    };
    JobBoard jb(rep, {clip()});  // progress goes through rep too

    Fetched got = fetch(clip(), *nvr, (folder.path() / "x.mp4").string(), "x.mp4",
                        FetchShow{"eticheta", 0, 1, 0}, rep, jb);

    EXPECT_TRUE(readFile(folder.path() / "x.mp4") == "theirs") << "their file was replaced";
    if (!c.want.empty()) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, (folder.path() / c.want).string());
      EXPECT_TRUE(readFile(*got) == recording());
      EXPECT_EQ(entries(folder.path()).size(), static_cast<std::size_t>(c.taken) + 1);
      continue;
    }
    EXPECT_FALSE(got);
    Progress p = b.board();
    ASSERT_EQ(p.log.size(), 1u);
    EXPECT_EQ(p.log[0], "Eroare eticheta: nu gasesc un nume liber pentru x.mp4");
    std::vector<std::string> parts;
    for (const std::string& e : entries(folder.path()))
      if (e.ends_with(".part")) parts.push_back(e);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_TRUE(readFile(folder.path() / parts[0]) == recording());
  }
}

// A link planted under the temporary name, to a file of the user's: the link goes, the
// file it points at stays as it was, and the recording arrives whole.
TEST_F(FetchTest, APlantedLinkIsNeverWrittenThrough) {
  TempDir outside;
  const fs::path victim = outside.path() / "bashrc";
  testing::putFile(victim.string(), "keep me");
  const fs::path target = dir.path() / "x.mp4";
  fs::create_symlink(victim, target.string() + ".part");  // the name of older versions
  for (const std::string& tag : testing::nextTags(3))
    fs::create_symlink(victim, target.string() + "." + tag + ".part");

  JobBoard jb(board.reporter(), {clip()});
  Fetched got = fetch(clip(), *nvr, target.string(), "x.mp4", FetchShow{"eticheta", 0, 1, 0},
                      board.reporter(), jb);

  ASSERT_TRUE(got);
  EXPECT_TRUE(readFile(target) == recording());
  EXPECT_TRUE(readFile(victim) == "keep me") << "the link was followed";
  EXPECT_FALSE(fs::is_symlink(target));
}

// A connection dropped once or twice mid-transfer: the recording still arrives whole,
// continued from where it broke when the recorder honours Range, sent again whole when
// it does not.
TEST_F(FetchTest, ABrokenTransferIsFetchedAgain) {
  struct Case {
    const char* name;
    int drops;
    bool honourRange;
    std::vector<std::string> ranges;  // the Range of each authorised request
  } cases[] = {
      {"resumed", 1, true, {"", "bytes=1000000-"}},
      {"resumed twice", 2, true, {"", "bytes=1000000-", "bytes=1000000-"}},
      {"range ignored", 1, false, {"", "bytes=1000000-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    TestBoard b;
    JobBoard jb(b.reporter(), {clip()});
    // A device of its own for each case: it counts its drops over its life.
    sim::DeviceConfig cfg = *dev->config();
    cfg.download.cutAfter = 1000000;
    cfg.download.cutTimes = c.drops;
    cfg.download.honourRange = c.honourRange;
    dev = std::make_unique<sim::Device>(cfg);
    ASSERT_EQ(dev->start(), "");
    nvr = newNvr("127.0.0.1", dev->portText(), "admin", "Parola.123", false);

    Fetched got = fetch(clip(), *nvr, (folder.path() / "x.mp4").string(), "x.mp4",
                        FetchShow{"eticheta", 0, 1, 0}, b.reporter(), jb);
    ASSERT_TRUE(got) << (b.board().log.empty() ? "" : b.board().log.back());
    EXPECT_TRUE(readFile(*got) == recording());
    EXPECT_EQ(got.bytes, kSize);
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"x.mp4"});
    std::vector<std::string> want;
    for (int n = 2; n <= c.drops + 1; ++n)
      want.push_back("eticheta: reluat (" + std::to_string(n) + "/3)");
    EXPECT_EQ(b.board().log, want);
    std::vector<std::string> ranges;
    for (const sim::LoggedRequest& r : dev->log("/ISAPI/ContentMgmt/download"))
      if (!r.header("Authorization").empty()) ranges.push_back(r.header("Range"));
    EXPECT_EQ(ranges, c.ranges);
  }
}

// What a recorder may send instead of a recording is refused and leaves no file; the
// forms of video it sends pass, however short.
TEST_F(FetchTest, AnAnswerThatIsNoVideoIsRefused) {
  std::string ts(188 * 3, 'x');
  for (std::size_t at = 0; at < ts.size(); at += 188) ts[at] = 0x47;
  std::string m2ts(192 * 6, 'x');
  for (std::size_t at = 4; at < m2ts.size(); at += 192) m2ts[at] = 0x47;
  std::string ps(2000, '\x11');
  ps.replace(0, 4, std::string("\x00\x00\x01\xBA", 4));
  struct Case {
    const char* name;
    std::string body;
    bool video;
  } cases[] = {
      {"playlist", "#EXTM3U\n#EXT-X-VERSION:3\n#EXTINF:10,\nseg1.ts\n", false},
      {"manifest", "<?xml version=\"1.0\"?><MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\"/>", false},
      {"html", "<html><body>Error 500</body></html>" + std::string(2000, ' '), false},
      {"xml error",
       "<?xml version=\"1.0\"?><ResponseStatus><statusCode>4</statusCode></ResponseStatus>", false},
      {"starts with G", "GET lost" + std::string(300, ' '), false},
      {"empty", "", false},
      {"recorder header", "IMKH" + std::string(36, '\0') + ps, true},
      {"program stream", ps, true},
      {"transport stream", ts, true},
      {"transport stream with time codes", m2ts, true},
      {"mp4", std::string("\x00\x00\x00\x18", 4) + "ftypisom" + std::string(100, '\0'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    const std::string media = (folder.path() / "served.bin").string();
    testing::putFile(media, c.body);
    dev->configure([&](sim::DeviceConfig& cfg) {
      cfg.recordings.push_back(sim::Recording{1, "", "", c.name, 0, media});
    });
    TempDir out;
    TestBoard b;
    JobBoard jb(b.reporter(), {clip()});
    Fetched got = fetch(clip(c.name), *nvr, (out.path() / "x.mp4").string(), "x.mp4",
                        FetchShow{"eticheta", 0, 1, 0}, b.reporter(), jb);
    if (c.video) {
      ASSERT_TRUE(got);
      EXPECT_TRUE(readFile(*got) == c.body);
      continue;
    }
    EXPECT_FALSE(got);
    EXPECT_EQ(b.board().log,
              std::vector<std::string>{"Eroare eticheta: NVR-ul nu a trimis o inregistrare video"});
    EXPECT_TRUE(entries(out.path()).empty());
  }
}

// The playback URI's size= against what arrived: less than half is said so, a rough
// estimate is not.
TEST_F(FetchTest, ARecordingFarShorterThanAnnouncedIsSaidSo) {
  struct Case {
    std::int64_t announced;
    std::string warning;
  } cases[] = {
      {kSize * 10, "Atentie: NVR-ul a anuntat 55.0 MB, au sosit 5.5 MB"},
      {kSize + kSize / 20, ""},
      {kSize + kSize / 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.announced);
    TempDir out;
    TestBoard b;
    JobBoard jb(b.reporter(), {clip()});
    Clip cl = clip();
    cl.uri += "&size=" + std::to_string(c.announced);
    Fetched got = fetch(cl, *nvr, (out.path() / "x.mp4").string(), "x.mp4",
                        FetchShow{"eticheta", 0, 1, 0}, b.reporter(), jb);
    ASSERT_TRUE(got);
    EXPECT_EQ(got.warning, c.warning);
    if (c.warning.empty()) {
      EXPECT_TRUE(b.board().logAbsent);
    } else {
      EXPECT_EQ(b.board().log, std::vector<std::string>{c.warning + " (x.mp4)"});
    }
  }
}

}  // namespace
}  // namespace tarnovid
