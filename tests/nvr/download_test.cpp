// Nvr::Download against the simulated recorder over real HTTP with Digest.
#include "download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "nvr/isapi.h"
#include "nvr/nvr.h"
#include "sim.h"

namespace tarnovid {
namespace {

constexpr const char* kURI =
    "rtsp://127.0.0.1/Streaming/tracks/101/?starttime=20240305T070000Z&endtime=20240305T071000Z"
    "&name=ch01_00000000012000100&size=1000000";

std::string generated(std::int64_t size) {
  std::string s(static_cast<std::size_t>(size), '\0');
  sim::generatedBytes(0, s.data(), s.size());
  return s;
}

// One device with one recording, and a connection to it.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override { serve(1000000); }

  void serve(std::int64_t size, const std::string& name = "ch01_00000000012000100") {
    sim::DeviceConfig cfg;
    cfg.recordings = {
        sim::Recording{1, "2024-03-05T07:00:00Z", "2024-03-05T07:10:00Z", name, size, ""}};
    nvr.reset();  // its kept-alive connections would hold the old device's threads
    dev = std::make_unique<sim::Device>(cfg);
    ASSERT_EQ(dev->start(), "");
    nvr = newNvr("127.0.0.1", dev->portText(), "admin", "Parola.123", false);
  }

  // Runs a download into `got`, recording the progress totals.
  Status run(
      const std::string& uri, const std::function<bool()>& stop = [] { return false; }) {
    return nvr->download(
        uri,
        [&](const char* p, std::size_t n) -> Status {
          ++writes;
          got.append(p, n);
          return {};
        },
        [&](std::int64_t total) { totals.push_back(total); }, stop);
  }

  std::unique_ptr<sim::Device> dev;
  std::shared_ptr<Nvr> nvr;
  std::string got;
  int writes = 0;
  std::vector<std::int64_t> totals;
};

TEST_F(DownloadTest, WholeBodyArrivesWithRisingTotals) {
  Status r = run(kURI);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(got == generated(1000000)) << "body differs, " << got.size() << " bytes";
  ASSERT_FALSE(totals.empty());
  EXPECT_EQ(totals.back(), 1000000);
  EXPECT_EQ(static_cast<int>(totals.size()), writes);  // one progress call per write
  for (std::size_t i = 1; i < totals.size(); ++i) EXPECT_GT(totals[i], totals[i - 1]);

  // The request went through the Digest challenge, as a POST of the download request.
  auto log = dev->log("/ISAPI/ContentMgmt/download");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].method, "POST");
  EXPECT_TRUE(log[1].hasHeader("Authorization"));
}

TEST_F(DownloadTest, StopAtFirstCallReadsNothing) {
  int stops = 0;
  Status r = run(kURI, [&] { return ++stops > 0; });
  EXPECT_TRUE(r.isStopped()) << r.error();
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(writes, 0);
  EXPECT_TRUE(totals.empty());
  // The abandoned answer leaves the connection usable for the next transfer.
  r = run(kURI);
  EXPECT_TRUE(r) << r.error();
  EXPECT_EQ(got.size(), 1000000u);
}

TEST_F(DownloadTest, StopBetweenBlocksKeepsWhatWasWritten) {
  Status r = run(kURI, [&] { return got.size() >= 300000; });
  EXPECT_TRUE(r.isStopped()) << r.error();
  EXPECT_GE(got.size(), 300000u);
  EXPECT_LT(got.size(), 1000000u);
  EXPECT_TRUE(got == generated(1000000).substr(0, got.size()));
}

TEST_F(DownloadTest, UnknownRecordingIsHttp404) {
  Status r = run("rtsp://127.0.0.1/Streaming/tracks/101/?name=none&size=1");
  EXPECT_FALSE(r);
  EXPECT_FALSE(r.isStopped());
  EXPECT_EQ(r.error(), "HTTP 404");
  EXPECT_EQ(writes, 0);
}

TEST_F(DownloadTest, EmptyBodyIsSuccessWithoutProgress) {
  serve(0);
  Status r = run(kURI);
  EXPECT_TRUE(r) << r.error();
  EXPECT_TRUE(totals.empty());
  EXPECT_EQ(got, "");
}

TEST_F(DownloadTest, WriterFailureEndsTheTransfer) {
  serve(4 << 20);  // at least sixteen reads of 256 KiB
  int calls = 0;
  Status r = nvr->download(
      kURI,
      [&](const char*, std::size_t) -> Status {
        if (++calls == 3) return Err("write x.part: no space left on device");
        return {};
      },
      [&](std::int64_t t) { totals.push_back(t); }, [] { return false; });
  EXPECT_FALSE(r);
  EXPECT_EQ(r.error(), "write x.part: no space left on device");
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(totals.size(), 2u);
}

TEST_F(DownloadTest, BodyEndingShortIsAnError) {
  dev->configure([](sim::DeviceConfig& c) { c.download.cutAfter = 300000; });
  Status r = run(kURI);
  EXPECT_FALSE(r);
  EXPECT_FALSE(r.isStopped());
  EXPECT_NE(r.error(), "");
  // Every byte that did arrive reached the writer, and nothing was asked for again.
  EXPECT_EQ(got.size(), 300000u);
  EXPECT_TRUE(got == generated(300000));
  EXPECT_EQ(dev->log("/ISAPI/ContentMgmt/download").size(), 2u);
}

// The playback URI travels as XML text: the recorder must read back exactly the URI
// (with what XML cannot carry replaced by U+FFFD), and the body must be the escaped form.
TEST_F(DownloadTest, PlaybackUriIsEscapedForXml) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string uri, escaped, readBack;
  } cases[] = {
      {"query ampersands", kURI,
       "rtsp://127.0.0.1/Streaming/tracks/101/?starttime=20240305T070000Z&amp;endtime="
       "20240305T071000Z&amp;name=ch01_00000000012000100&amp;size=1000000",
       kURI},
      {"markup and quotes", "a<b>c\"d'e&f", "a&lt;b&gt;c&#34;d&#39;e&amp;f", "a<b>c\"d'e&f"},
      {"white space controls", "a\tb\nc\rd", "a&#x9;b&#xA;c&#xD;d", "a\tb\nc\rd"},
      {"other controls", std::string("a\x01") + "b" + '\0' + "c\x1F",
       "a" + fffd + "b" + fffd + "c" + fffd, "a" + fffd + "b" + fffd + "c" + fffd},
      {"non-characters",
       "a\xEF\xBF\xBE"
       "b\xEF\xBF\xBF",
       "a" + fffd + "b" + fffd, "a" + fffd + "b" + fffd},
      {"bad UTF-8 bytes",
       "a\xFF\xC3"
       "b\xE2\x82",
       "a" + fffd + fffd + "b" + fffd + fffd, "a" + fffd + fffd + "b" + fffd + fffd},
      {"valid UTF-8 and DEL", "Curte \xC4\x83\xF0\x9F\x8E\xA5\x7F",
       "Curte \xC4\x83\xF0\x9F\x8E\xA5\x7F", "Curte \xC4\x83\xF0\x9F\x8E\xA5\x7F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serve(1000, c.readBack);
    got.clear();
    Status r = run(c.uri);
    EXPECT_TRUE(r) << r.error();
    EXPECT_EQ(got.size(), 1000u);
    auto log = dev->log("/ISAPI/ContentMgmt/download");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().body,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><downloadRequest version=\"1.0\" "
              "xmlns=\"" +
                  std::string(isapi::kNamespace) + "\"><playbackURI>" + c.escaped +
                  "</playbackURI></downloadRequest>");
  }
}

}  // namespace
}  // namespace tarnovid
