// The simulated device's downloads as tests of other parts rely on them: playback URIs
// that carry the size as recorders write it, the count of transfers in progress, and a
// rate limit that belongs to each device and is shared by its transfers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "nvr/nvr.h"
#include "sim.h"

namespace tarnovid {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<sim::Recording> recordings(int n, std::int64_t size) {
  std::vector<sim::Recording> out;
  for (int i = 0; i < n; ++i) {
    char start[32], end[32];
    std::snprintf(start, sizeof start, "2024-03-05T07:%02d:00Z", i);
    std::snprintf(end, sizeof end, "2024-03-05T07:%02d:50Z", i);
    out.push_back(sim::Recording{1, start, end, "rec" + std::to_string(i), size, ""});
  }
  return out;
}

std::shared_ptr<Nvr> connect(const sim::Device& d) {
  return newNvr("127.0.0.1", d.portText(), "admin", "Parola.123", false);
}

// Downloads `uri`, counting the bytes; `firstBlock` runs after the first block arrived.
Status download(
    Nvr& nvr, const std::string& uri, std::int64_t& bytes,
    const std::function<void()>& firstBlock = [] {},
    const std::function<bool()>& stop = [] { return false; }) {
  bytes = 0;
  return nvr.download(
      uri,
      [&](const char*, std::size_t n) -> Status {
        if (bytes == 0) firstBlock();
        bytes += static_cast<std::int64_t>(n);
        return {};
      },
      [](std::int64_t) {}, stop);
}

TEST(SimDownload, SearchedUrisCarryTheSizeAndBackToBackTransfersNeverOverlap) {
  sim::DeviceConfig cfg;
  cfg.recordings = recordings(20, 300000);
  cfg.recordings.push_back(
      sim::Recording{1, "2024-03-05T08:00:00Z", "2024-03-05T08:00:10Z", "empty", 0, ""});
  sim::Device device(cfg);
  ASSERT_EQ(device.start(), "");
  auto nvr = connect(device);
  auto clips = nvr->search(1, "Intrare", "2024-03-05T00:00:00Z", "2024-03-06T00:00:00Z");
  ASSERT_TRUE(clips) << clips.error();
  ASSERT_EQ(clips->size(), 21u);
  for (const Clip& c : *clips) {
    const bool empty = c.uri.find("&name=empty&") != std::string::npos;
    EXPECT_TRUE(c.uri.ends_with(empty ? "&size=0" : "&size=300000")) << c.uri;
    std::int64_t bytes = 0;
    Status r = download(*nvr, c.uri, bytes);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(bytes, empty ? 0 : 300000) << c.uri;
  }
  std::int64_t bytes = 0;
  EXPECT_FALSE(download(*nvr, "rtsp://127.0.0.1/Streaming/tracks/101/?name=none", bytes));
  EXPECT_EQ(device.peakTransfers(), 1) << "one transfer after the other";
  EXPECT_EQ(device.activeTransfers(), 0);

  // A transfer the client abandons counts until the device notices.
  device.configure([](sim::DeviceConfig& c) { c.recordings = recordings(1, 50 << 20); });
  Status stopped = download(
      *nvr, "rec0", bytes, [] {}, [&] { return bytes > 0; });
  EXPECT_TRUE(stopped.isStopped());
  const auto until = Clock::now() + 10s;
  while (device.activeTransfers() != 0 && Clock::now() < until) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(device.activeTransfers(), 0);
}

TEST(SimDownload, EachDeviceCountsItsTransfersAndSharesItsRateAmongThem) {
  constexpr std::int64_t kRate = 2000000, kSize = 500000;
  sim::DeviceConfig cfg;
  cfg.recordings = recordings(2, kSize);
  cfg.download.bytesPerSecond = kRate;
  sim::Device a(cfg), b(cfg);
  ASSERT_EQ(a.start(), "");
  ASSERT_EQ(b.start(), "");
  auto onA = connect(a), onB = connect(b);

  // Each transfer on A waits, after its first block, until A carries both, so that they
  // are in progress at once however the threads are scheduled.
  auto bothOnA = [&] {
    const auto until = Clock::now() + 10s;
    while (a.activeTransfers() < 2 && Clock::now() < until) std::this_thread::sleep_for(1ms);
  };
  std::int64_t bytes[3] = {};
  Status results[3];
  Clock::time_point began[3], ended[3];
  auto run = [&](int i, Nvr& nvr, const std::string& uri, const std::function<void()>& first) {
    return std::thread([&, i, uri, first] {
      began[i] = Clock::now();
      results[i] = download(nvr, uri, bytes[i], first);
      ended[i] = Clock::now();
    });
  };
  std::thread t0 = run(0, *onA, "rec0", bothOnA);
  std::thread t1 = run(1, *onA, "rec1", bothOnA);
  std::thread t2 = run(2, *onB, "rec0", [] {});
  for (std::thread* t : {&t0, &t1, &t2}) t->join();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(results[i]) << results[i].error();
    EXPECT_EQ(bytes[i], kSize);
  }
  EXPECT_EQ(a.peakTransfers(), 2);
  EXPECT_EQ(b.peakTransfers(), 1);
  EXPECT_EQ(a.activeTransfers(), 0);
  EXPECT_EQ(b.activeTransfers(), 0);
  // A's two transfers shared A's rate: from the first one's start to the last one's end A
  // sent both, however much they overlapped (a thread that starts late finds most of the
  // other's bytes already sent into the socket); B's ran at B's own rate.
  auto secs = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  const double spanA = secs(std::max(ended[0], ended[1]) - std::min(began[0], began[1]));
  const double spanB = secs(ended[2] - began[2]);
  EXPECT_GE(spanA, 0.95 * 2 * kSize / kRate);
  EXPECT_GE(spanB, 0.95 * kSize / kRate);
  std::printf("device A, two transfers: %.2f s in all; device B, one: %.2f s\n", spanA, spanB);
}

}  // namespace
}  // namespace tarnovid
