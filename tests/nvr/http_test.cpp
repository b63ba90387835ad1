// The client's transport against the simulated device: the answer-header limit, kept-
// alive connections shared by threads, and bodies pulled block by block.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "download.h"
#include "nvr/net_words.h"
#include "sim_fixture.h"

namespace tarnovid {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTime = "/ISAPI/System/time";

class HttpTest : public testing::SimTest {};

TEST_F(HttpTest, AnswerHeaderLimitEndsASilentRequestButNotAFlowingBody) {
  startDevice();
  auto nvr = connectWith({1s});
  // A device that takes the request in and stays silent far longer than the limit.
  device->configure([](sim::DeviceConfig& c) {
    c.answers["/ISAPI/Silent"] = sim::Answer{200, "late", "text/plain", -1, 20000, true};
  });
  auto r = nvr->request("POST", "/ISAPI/Silent", std::string("<a/>"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), net::words(net::Failure::timedOut, "127.0.0.1:" + device->portText()));

  // A body that keeps flowing for longer than the limit is read to its end.
  const std::int64_t size = 600000;
  device->configure([&](sim::DeviceConfig& c) {
    c.recordings = {sim::Recording{1, "", "", "slow", size, ""}};
    c.download.bytesPerSecond = 300000;
  });
  auto d = nvr->request(
      "POST", "/ISAPI/ContentMgmt/download",
      std::string("<downloadRequest><playbackURI>slow</playbackURI></downloadRequest>"));
  ASSERT_TRUE(d) << d.error();
  ASSERT_EQ((*d)->status, 200);
  auto body = (*d)->readAll(size);
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(body->size(), static_cast<std::size_t>(size));
}

TEST_F(HttpTest, SequentialRequestsShareOneConnection) {
  startDevice();
  auto nvr = connect();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(nvr->getXML(kTime));
  std::set<int> ports;
  for (const auto& r : device->log()) ports.insert(r.remotePort);
  EXPECT_EQ(device->log().size(), 6u);  // a challenge, then one exchange per request
  EXPECT_EQ(ports.size(), 1u) << "the 401 and the answers should reuse one connection";
}

TEST_F(HttpTest, ConcurrentThreadsOnOneRecord) {
  startDevice();
  auto nvr = connect();
  constexpr int kThreads = 8, kEach = 10;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        auto cams = nvr->cameras();
        if (!cams || cams->size() != 2) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // Every authorisation took its own count, each once: as many as the record made. (A
  // kept challenge answered by several threads at once may reach the device out of
  // order and be refused, and answered afresh, so their number varies.)
  std::set<std::string> counts;
  std::size_t auths = 0;
  std::set<int> ports;
  for (const auto& r : device->log()) {
    ports.insert(r.remotePort);
    std::string h = r.header("Authorization");
    std::size_t at = h.find(", nc=");
    if (at != std::string::npos) {
      counts.insert(h.substr(at + 5, 8));
      ++auths;
    }
  }
  EXPECT_EQ(counts.size(), auths);
  EXPECT_GE(auths, static_cast<std::size_t>(2 * kThreads * kEach));  // both paths each call
  EXPECT_EQ(nvr->TEST_nonceCount(), static_cast<std::int64_t>(auths));
  EXPECT_LE(ports.size(), static_cast<std::size_t>(2 * kThreads)) << "connections are reused";
}

TEST_F(HttpTest, BodyIsPulledInTheCallersBlocksByteForByte) {
  startDevice();
  const std::int64_t size = 3 * 1024 * 1024 + 17;
  device->configure([&](sim::DeviceConfig& c) {
    c.recordings = {sim::Recording{1, "", "", "big", size, ""}};
  });
  auto nvr = connect();
  auto r = nvr->request(
      "POST", "/ISAPI/ContentMgmt/download",
      std::string("<downloadRequest><playbackURI>big</playbackURI></downloadRequest>"));
  ASSERT_TRUE(r) << r.error();
  std::string want(static_cast<std::size_t>(size), '\0');
  sim::generatedBytes(0, want.data(), want.size());
  std::string got;
  // Odd block sizes make the transfer pause and resume at every possible split.
  const std::size_t blocks[] = {1, 4093, 65536, 262144, 7};
  char buf[262144];
  for (int i = 0;; ++i) {
    std::size_t n = blocks[i % 5];
    HttpResponse::Read rd = (*r)->read(buf, n);
    ASSERT_LE(rd.bytes, n);
    ASSERT_EQ(rd.error, "");
    got.append(buf, rd.bytes);
    if (rd.eof) break;
    ASSERT_LE(got.size(), want.size());
  }
  EXPECT_TRUE(got == want) << "body differs; got " << got.size() << " bytes";
  // The connection went back to the pool whole: the next request reuses it.
  r->reset();
  ASSERT_TRUE(nvr->getXML(kTime));
  auto log = device->log();
  EXPECT_EQ(log.back().remotePort, log[1].remotePort);
}

TEST_F(HttpTest, BodyEndingShortIsAnErrorAndAClosedBodyFreesTheRecord) {
  startDevice();
  device->configure([](sim::DeviceConfig& c) {
    c.answers["/ISAPI/Short"] = sim::Answer{200, std::string(5000, 'z'), "text/plain", 9000};
  });
  auto nvr = connect();
  auto r = nvr->request("GET", "/ISAPI/Short", std::nullopt);
  ASSERT_TRUE(r) << r.error();
  std::size_t total = 0;
  HttpResponse::Read rd;
  char buf[1024];
  do {
    rd = (*r)->read(buf, sizeof buf);
    total += rd.bytes;
  } while (!rd.eof && rd.error.empty());
  EXPECT_FALSE(rd.eof);
  EXPECT_NE(rd.error, "");
  EXPECT_EQ(total, 5000u);

  // A body dropped half-read leaves the record usable.
  device->configure([](sim::DeviceConfig& c) {
    c.recordings = {sim::Recording{1, "", "", "big", 50 << 20, ""}};
  });
  auto big = nvr->request(
      "POST", "/ISAPI/ContentMgmt/download",
      std::string("<downloadRequest><playbackURI>big</playbackURI></downloadRequest>"));
  ASSERT_TRUE(big);
  ASSERT_GT((*big)->read(buf, sizeof buf).bytes, 0u);
  big->reset();
  EXPECT_TRUE(nvr->getXML(kTime));
}

}  // namespace
}  // namespace tarnovid
