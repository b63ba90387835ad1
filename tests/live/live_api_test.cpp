// "/live" through the real loopback server: the refusals, and real pictures from the
// RTSP test server through real FFmpeg.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "app/state.h"
#include "ffmpeg/builtin.h"
#include "live/live_cmds.h"
#include "live/live_support.h"
#include "live/rtsp_url.h"
#include "nvr/nvr.h"
#include "support/app_server.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace tarnovid {
namespace {

using namespace testing;

constexpr char kUser[] = "ion@nvr";
// Every character that would break an unescaped address, and a non-ASCII letter.
constexpr char kPass[] = "p@ss:w/rd ?é%";

void connectSlot(int i, const std::string& user, const std::string& pass) {
  // The HTTP port is never used for RTSP; the pictures must still come from 554.
  app::setSlot(i, {newNvr("127.0.0.1", "8080", user, pass, false), {{1, "Intrare"}}});
}

class LiveTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(appPort(), 0); }
  void TearDown() override {
    for (int i = 0; i < 4; i++) app::setSlot(i, {});
    EXPECT_TRUE(eventually([] { return liveCount() == 0 && ffmpegChildren().empty(); }))
        << "a live FFmpeg outlived its test";
  }
  StreamClient open(const std::string& target) {
    return StreamClient(appPort(), appSecret(), target);
  }
};

// FFmpeg looked up on a PATH that has none: an empty folder.
class NoFFmpegOnPath {
 public:
  NoFFmpegOnPath() : old_(getenv("PATH") ? getenv("PATH") : "") {
    setenv("PATH", dir_.str().c_str(), 1);
  }
  ~NoFFmpegOnPath() { setenv("PATH", old_.c_str(), 1); }

 private:
  TempDir dir_;
  std::string old_;
};

TEST_F(LiveTest, RefusalsInOrderAsPlainText) {
  if (!builtInFFmpegGz().empty()) GTEST_SKIP() << "this build carries its own FFmpeg";
  connectSlot(1, "admin", "x");
  NoFFmpegOnPath noFFmpeg;
  struct Case {
    const char* target;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"/live", 400, "NVR neconectat\n"},  // slot 0 is empty
      {"/live?nvr=1", 400, "NVR neconectat\n"},
      {"/live?nvr=1&ch=0", 400, "NVR neconectat\n"},
      {"/live?nvr=1&ch=-2", 400, "NVR neconectat\n"},
      {"/live?nvr=1&ch=abc", 400, "NVR neconectat\n"},
      {"/live?nvr=1&ch=9223372036854775808", 400, "NVR neconectat\n"},
      {"/live?nvr=4&ch=1", 400, "NVR neconectat\n"},
      {"/live?nvr=-1&ch=1", 400, "NVR neconectat\n"},
      {"/live?nvr=5000000000&ch=1", 400, "NVR neconectat\n"},
      {"/live?nvr=2&ch=1", 400, "NVR neconectat\n"},  // the slot is tested before FFmpeg
      {"/live?nvr=0&nvr=1&ch=1", 400, "NVR neconectat\n"},
      {"/live?nvr=1&ch=1", 500, "ffmpeg lipseste\n"},
      {"/live?nvr=1x&ch=3y&q=main", 500, "ffmpeg lipseste\n"},
      {"/live?nvr=%201&ch=%2B1&t=1718000000000", 500, "ffmpeg lipseste\n"},
      {"/live?nvr=1&nvr=0&ch=1", 500, "ffmpeg lipseste\n"},
  };
  auto check = [](const char* name, const httplib::Result& r, int status, const char* body) {
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(r->status, status) << name;
    EXPECT_EQ(r->body, body) << name;
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8") << name;
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << name;
  };
  for (const auto& c : cases) check(c.target, appGet(c.target), c.status, c.body);
  // Any method; the body is not read.
  check("POST", appPost("/live?nvr=1&ch=1", "{}"), 500, "ffmpeg lipseste\n");

  app::setSlot(1, {});  // the user removed the NVR
  check("removed slot", appGet("/live?nvr=1&ch=1"), 400, "NVR neconectat\n");
}

void expectStreamHead(const StreamClient& c) {
  EXPECT_EQ(c.status, 200);
  EXPECT_EQ(c.headers.at("content-type"), "multipart/x-mixed-replace;boundary=nvrframe");
  EXPECT_EQ(c.headers.at("cache-control"), "no-store");
  EXPECT_EQ(c.headers.at("transfer-encoding"), "chunked");
}

TEST_F(LiveTest, PicturesOfSubAndMainStream) {
  RtspSource rtsp(kUser, kPass);
  ASSERT_TRUE(rtsp.ready());
  connectSlot(0, kUser, kPass);
  struct Case {
    const char* q;
    int width;
  };
  for (const Case& c : {Case{"sub", 640}, Case{"Main", 640}, Case{"main", 1280}}) {
    SCOPED_TRACE(c.q);
    StreamClient s = open(std::string("/live?nvr=0&ch=1&q=") + c.q + "&t=1");
    expectStreamHead(s);
    ASSERT_TRUE(s.readUntil([](const std::string& b) { return parseParts(b).size() >= 2; }))
        << "no pictures; got " << s.body.size() << " bytes";
    for (const Part& p : parseParts(s.body)) {
      EXPECT_EQ(p.contentType, "image/jpeg");
      EXPECT_EQ(p.data.substr(p.data.size() - 2), "\xFF\xD9");
      EXPECT_EQ(jpegWidth(p.data), c.width);
    }
    EXPECT_EQ(liveCount(), 1u);
    // The page drops the picture: FFmpeg must go with it.
    s.disconnect();
    EXPECT_TRUE(eventually([] { return liveCount() == 0 && ffmpegChildren().empty(); }, 5s));
  }
}

// Every user of the machine can read a process's command line: the camera's password
// must not be on FFmpeg's, in any spelling.
TEST_F(LiveTest, ThePasswordIsOnNoCommandLine) {
  RtspSource rtsp(kUser, kPass);
  ASSERT_TRUE(rtsp.ready());
  connectSlot(0, kUser, kPass);
  StreamClient s = open("/live?nvr=0&ch=1&q=sub");
  expectStreamHead(s);
  ASSERT_TRUE(s.readUntil([](const std::string& b) { return !parseParts(b).empty(); }))
      << "no picture";
  const std::vector<int> children = ffmpegChildren();
  ASSERT_EQ(children.size(), 1u);
  std::string cmdline = testing::fileBytes("/proc/" + std::to_string(children[0]) + "/cmdline");
  ASSERT_FALSE(cmdline.empty());
  for (const std::string& secret : {std::string(kPass), userInfoEscape(kPass), std::string("p@ss")})
    EXPECT_EQ(cmdline.find(secret), std::string::npos) << secret;
  EXPECT_EQ(cmdline.find("rtsp://"), std::string::npos);
}

TEST_F(LiveTest, WrongPasswordGivesAnEmptyStream) {
  RtspSource rtsp(kUser, kPass);
  ASSERT_TRUE(rtsp.ready());
  connectSlot(0, kUser, "wrong");
  StreamClient s = open("/live?nvr=0&ch=1&q=sub");
  expectStreamHead(s);
  ASSERT_TRUE(s.readToEnd());
  EXPECT_EQ(s.body, "");
  // The clean-up has run before the end of the stream went out.
  EXPECT_EQ(liveCount(), 0u);
  EXPECT_TRUE(ffmpegChildren().empty());
}

// FFmpeg waits on a source that never answers, so it writes nothing: the client leaving
// must be noticed all the same.
TEST_F(LiveTest, ClientLeavingASilentPictureStopsFFmpeg) {
  SilentRtsp rtsp;
  ASSERT_TRUE(rtsp.ready());
  connectSlot(0, "admin", "12345");
  StreamClient s = open("/live?nvr=0&ch=1");
  expectStreamHead(s);
  ASSERT_TRUE(eventually([] { return ffmpegChildren().size() == 1; }));
  EXPECT_EQ(liveCount(), 1u);
  s.disconnect();
  EXPECT_TRUE(eventually([] { return liveCount() == 0 && ffmpegChildren().empty(); }, 5s));

  // A HEAD request gets the stream's head and never its body: FFmpeg goes at once.
  auto head = appClient()->Head("/live?nvr=0&ch=1");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_TRUE(eventually([] { return liveCount() == 0 && ffmpegChildren().empty(); }, 5s));
}

TEST_F(LiveTest, AtMostFourPicturesAtOnce) {
  SilentRtsp rtsp;
  ASSERT_TRUE(rtsp.ready());
  connectSlot(0, "admin", "12345");
  std::vector<std::unique_ptr<StreamClient>> pics;
  for (int i = 0; i < 4; ++i) {
    pics.push_back(std::make_unique<StreamClient>(appPort(), appSecret(), "/live?nvr=0&ch=1"));
    expectStreamHead(*pics.back());
  }
  StreamClient fifth = open("/live?nvr=0&ch=1");
  EXPECT_EQ(fifth.status, 503);
  EXPECT_EQ(fifth.body, "maxim 4 camere live odata\n");
  EXPECT_EQ(ffmpegChildren().size(), 4u);

  // A picture the page drops frees its place for the next one.
  pics[0]->disconnect();
  StreamClient again = open("/live?nvr=0&ch=1");
  expectStreamHead(again);
  EXPECT_TRUE(eventually([] { return ffmpegChildren().size() == 4; }));
}

TEST_F(LiveTest, KillLiveEndsEveryPicture) {
  RtspSource rtsp(kUser, kPass);
  ASSERT_TRUE(rtsp.ready());
  connectSlot(0, kUser, kPass);
  connectSlot(3, kUser, kPass);
  std::vector<std::unique_ptr<StreamClient>> pics;
  for (const char* t : {"/live?nvr=0&ch=1&q=sub", "/live?nvr=0&ch=1&q=main",
                        "/live?nvr=3&ch=1&q=sub", "/live?nvr=3&ch=1&q=main"})
    pics.push_back(std::make_unique<StreamClient>(appPort(), appSecret(), t));
  for (auto& p : pics)
    ASSERT_TRUE(p->readUntil([](const std::string& b) { return !parseParts(b).empty(); }));
  EXPECT_EQ(liveCount(), 4u);
  EXPECT_EQ(ffmpegChildren().size(), 4u);

  killLive();
  for (auto& p : pics) EXPECT_TRUE(p->readToEnd(5s)) << "a picture went on after killLive";
  EXPECT_TRUE(eventually([] { return liveCount() == 0 && ffmpegChildren().empty(); }, 5s));

  // A picture asked for while the program exits ends at once.
  StreamClient late = open("/live?nvr=0&ch=1&q=sub");
  expectStreamHead(late);
  EXPECT_TRUE(late.readToEnd(5s));
  EXPECT_EQ(late.body, "");
  TEST_resetLive();
}

}  // namespace
}  // namespace tarnovid
