// Recorders that stall or flood: a stop is seen within two seconds whatever the device
// does, a search that pages without end stops, and answers read whole stay bounded.
// The seconds to stop and the memory used are printed for the record.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "sim_fixture.h"

namespace tarnovid {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kDownload = "/ISAPI/ContentMgmt/download";
constexpr const char* kSearch = "/ISAPI/ContentMgmt/search";
constexpr const char* kProxy = "/ISAPI/ContentMgmt/InputProxy/channels";
// An answer the device takes in and never gives; before the login when `beforeAuth`.
sim::Answer neverAnswered(bool beforeAuth = false) {
  sim::Answer a;
  a.delayMs = sim::kForever;
  a.beforeAuth = beforeAuth;
  return a;
}

constexpr const char* kURI = "rtsp://127.0.0.1/Streaming/tracks/101/?name=rec&size=1000000";

// The process's peak resident memory in KiB since the last resetPeak().
long peakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double secondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Waits (bounded) until the device has received `n` requests for `path`.
bool waitForRequests(const sim::Device& d, const std::string& path, std::size_t n) {
  const auto until = Clock::now() + 10s;
  while (d.log(path).size() < n) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// An operation run on a thread of its own until a stop flag is set, timed from the flag.
class Stoppable {
 public:
  std::atomic<bool> stop{false};
  std::atomic<int> asked{0};  // calls of the predicate so far
  std::function<bool()> predicate() {
    return [this] {
      ++asked;
      return stop.load();
    };
  }
  void run(std::function<void()> op) {
    thread_ = std::thread([this, op] {
      op();
      ended_ = Clock::now();
    });
  }
  // Sets the flag, waits for the operation and returns the seconds it took to end.
  double stopAndWait() {
    const auto t0 = Clock::now();
    stop = true;
    thread_.join();
    return std::chrono::duration<double>(ended_ - t0).count();
  }

 private:
  std::thread thread_;
  Clock::time_point ended_;
};

class StallTest : public testing::SimTest {
 protected:
  void SetUp() override {
    sim::DeviceConfig cfg;
    cfg.recordings = {
        sim::Recording{1, "2024-03-05T07:00:00Z", "2024-03-05T07:10:00Z", "rec", 1000000, ""}};
    startDevice(cfg);
  }
};

TEST_F(StallTest, StopEndsADownloadThatStallsMidBody) {
  device->configure([](sim::DeviceConfig& c) { c.download.stallAfter = 300000; });
  auto nvr = connect();
  std::mutex mu;
  std::condition_variable cv;
  std::size_t got = 0;
  Status result;
  Stoppable op;
  op.run([&] {
    result = nvr->download(
        kURI,
        [&](const char*, std::size_t n) -> Status {
          std::lock_guard<std::mutex> lock(mu);
          got += n;
          cv.notify_all();
          return {};
        },
        [](std::int64_t) {}, op.predicate());
  });
  int askedAtStall = 0;
  {
    std::unique_lock<std::mutex> lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return got == 300000; }));
    askedAtStall = op.asked;
  }
  // The client is inside the stall once it has come back empty-handed a few times.
  const auto until = Clock::now() + 10s;
  while (op.asked < askedAtStall + 3 && Clock::now() < until) std::this_thread::sleep_for(5ms);
  const double s = op.stopAndWait();
  std::printf("stop of a transfer stalled mid-body: %.3f s\n", s);
  EXPECT_TRUE(result.isStopped()) << result.error();
  EXPECT_LT(s, 2.0);
  EXPECT_EQ(got, 300000u);
}

TEST_F(StallTest, StopEndsTheWaitForAnAnswerHeader) {
  device->configure([](sim::DeviceConfig& c) { c.answers[kDownload] = neverAnswered(true); });
  auto nvr = connect();
  Status result;
  Stoppable op;
  op.run([&] {
    result = nvr->download(
        kURI, [](const char*, std::size_t) -> Status { return {}; }, [](std::int64_t) {},
        op.predicate());
  });
  ASSERT_TRUE(waitForRequests(*device, kDownload, 1));
  const double s = op.stopAndWait();
  std::printf("stop during the wait for an answer header: %.3f s\n", s);
  EXPECT_TRUE(result.isStopped()) << result.error();
  EXPECT_LT(s, 2.0);
}

TEST_F(StallTest, ASearchIsAbandonedWhenItsCallerGoes) {
  struct Case {
    const char* name;
    std::function<void(sim::DeviceConfig&)> shape;
    std::size_t requests;  // seen by the device before the caller goes
  } cases[] = {
      {"no answer header", [](sim::DeviceConfig& c) { c.answers[kSearch] = neverAnswered(); }, 2},
      {"a page stalled mid-body",
       [](sim::DeviceConfig& c) {
         c.answers[kSearch] =
             sim::Answer{.body = sim::isapiDocument("CMSearchResult", ""), .stallAfter = 40};
       },
       2},
      {"endless paging", [](sim::DeviceConfig& c) { c.search.endless = true; }, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device->reshape(c.shape);
    auto nvr = connect();
    Result<std::vector<Clip>> result = std::vector<Clip>{};
    Stoppable op;
    op.run([&] {
      result =
          nvr->search(1, "Intrare", "2024-03-05T00:00:00Z", "2024-03-06T00:00:00Z", op.predicate());
    });
    ASSERT_TRUE(waitForRequests(*device, kSearch, c.requests));
    const double s = op.stopAndWait();
    std::printf("search abandoned (%s): %.3f s\n", c.name, s);
    EXPECT_TRUE(result.isStopped()) << (result ? "clips" : result.error());
    EXPECT_LT(s, 2.0);
  }
}

// A body that goes silent fails after the idle limit; what came before it is judged by
// the XML decoder as any short read is, so a complete document still counts.
TEST_F(StallTest, ABodyThatGoesSilentEndsAfterTheIdleLimit) {
  const std::string doc = sim::isapiDocument("Time", "<localTime>2024-03-05T07:08:09Z</localTime>");
  auto nvr = connectWith({90s, 1s});
  struct Case {
    const char* name;
    std::int64_t stallAfter;
    bool decodes;
  } cases[] = {
      {"the whole document, then silence", static_cast<std::int64_t>(doc.size()), true},
      {"half the document, then silence", static_cast<std::int64_t>(doc.size() / 2), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device->configure([&](sim::DeviceConfig& cfg) {
      cfg.answers["/ISAPI/System/time"] =
          sim::Answer{.body = doc, .contentLength = 100000, .stallAfter = c.stallAfter};
    });
    const auto t0 = Clock::now();
    auto r = nvr->getXML("/ISAPI/System/time");
    const double s = secondsSince(t0);
    EXPECT_EQ(r.has_value(), c.decodes) << (r ? "decoded" : r.error());
    EXPECT_GE(s, 0.9);
    EXPECT_LT(s, 5.0);
  }
}

TEST_F(StallTest, SearchPagingEnds) {
  const std::string repeated = sim::isapiDocument(
      "CMSearchResult",
      "<responseStatusStrg>MORE</responseStatusStrg><matchList>"
      "<searchMatchItem><timeSpan><startTime>a</startTime><endTime>b</endTime></timeSpan>"
      "<mediaSegmentDescriptor><playbackURI>u1</playbackURI></mediaSegmentDescriptor>"
      "</searchMatchItem>"
      "<searchMatchItem><timeSpan><startTime>c</startTime><endTime>d</endTime></timeSpan>"
      "<mediaSegmentDescriptor><playbackURI>u2</playbackURI></mediaSegmentDescriptor>"
      "</searchMatchItem></matchList>");
  struct Case {
    const char* name;
    std::function<void(sim::DeviceConfig&)> shape;
    std::size_t clips;     // when no error
    std::string error;     // "" for success
    std::size_t requests;  // authenticated search requests
  } cases[] = {
      {"the same page at every position: ends when a page brings nothing new",
       [&](sim::DeviceConfig& c) {
         c.answers[kSearch] = sim::Answer{200, repeated};
       },
       2, "", 2},
      {"MORE for ever with new recordings: ends at the limit of clips",
       [](sim::DeviceConfig& c) { c.search.endless = true; }, 0,
       "cautare oprita: peste 20000 de inregistrari", 501},
      {"MORE for ever, one new recording a page: ends at the limit of pages",
       [](sim::DeviceConfig& c) {
         c.search.endless = true;
         c.search.pageSize = 1;
       },
       0, "cautare oprita: peste 2000 de pagini", 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device->reshape(c.shape);
    auto nvr = connect();
    resetPeak();
    const long before = peakKiB();
    const auto t0 = Clock::now();
    auto r = nvr->search(1, "Intrare", "2024-03-05T00:00:00Z", "2024-03-06T00:00:00Z");
    std::printf("%s: %.2f s, peak memory +%ld KiB\n", c.name, secondsSince(t0), peakKiB() - before);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->size(), c.clips);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    }
    std::size_t authenticated = 0;
    for (const auto& req : device->log(kSearch)) authenticated += req.hasHeader("Authorization");
    EXPECT_EQ(authenticated, c.requests);
  }
}

// A channel list of 161 MB: the client stops reading past its limit instead of holding
// the whole answer (and its parsed tree) in memory.
TEST_F(StallTest, AHugeChannelListIsRefusedWithBoundedMemory) {
  device->configure([](sim::DeviceConfig& c) {
    c.channelFlood = 161 << 20;
    c.videoInputs.clear();
  });
  auto nvr = connect();
  resetPeak();
  const long before = peakKiB();
  const auto t0 = Clock::now();
  auto cams = nvr->cameras();
  const long grew = peakKiB() - before;
  std::printf("161 MB channel list refused: %.2f s, peak memory +%ld KiB\n", secondsSince(t0),
              grew);
  ASSERT_FALSE(cams);
  EXPECT_EQ(cams.error(), "raspuns prea mare de la NVR (peste 4 MB)");
#ifndef TARNOVID_SANITIZED  // ASan holds freed memory back, so its peak proves nothing
  EXPECT_LT(grew, 64 * 1024);
#endif
  // The next request finds the record whole.
  device->configure([](sim::DeviceConfig& c) { c.channelFlood = 0; });
  EXPECT_TRUE(nvr->cameras());
}

}  // namespace
}  // namespace tarnovid
