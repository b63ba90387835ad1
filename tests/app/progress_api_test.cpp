// /api/progress over real HTTP: the whole board without a query, and with since=N only
// the newer lines, their position and the transfers in progress.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/state.h"
#include "nvr/nvr.h"
#include "sim.h"
#include "support/app_server.h"
#include "support/temp_dir.h"
#include "util/json_read.h"
#include "util/json_writer.h"

namespace tarnovid {
namespace {

using testing::appGet;
using testing::appPost;

// Polls `cond` every 20 ms for up to 60 s.
bool waitFor(const std::function<bool()>& cond) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

Json poll(std::size_t since) {
  auto res = appGet("/api/progress?since=" + std::to_string(since));
  return res ? json::parseWhole(res->body) : Json();
}

class ProgressApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::TEST_resetState(std::chrono::steady_clock::now());
    ASSERT_TRUE(app::beginJob([] { return Status(); }));
  }
  void TearDown() override { app::TEST_resetState(std::chrono::steady_clock::now()); }
};

TEST_F(ProgressApiTest, SinceAnswersOnlyTheNewerLines) {
  std::string start = appGet("/api/progress?since=0")->body;
  EXPECT_EQ(start,
            "{\"msg\":\"Pornesc...\",\"percent\":0,\"running\":true,\"log\":[],\"logFrom\":0,"
            "\"logTotal\":0,\"transfers\":[]}\n");

  for (const char* line : {"OK: a.mp4", "OK: <b>.mp4", "Eroare c.mp4: HTTP 404"})
    app::logLine(line);
  app::setProg([](Progress& p) {
    p.msg = "(2/3) b - 1.0 MB | (3/3) c - 0.5 MB";
    p.percent = 40;
    p.transfers = {{"b", 1048576, 4194304, 3000000, 2}, {"c", 524288, 0, 0, -1}};
  });
  const std::string transfers =
      "\"transfers\":[{\"label\":\"b\",\"bytes\":1048576,\"size\":4194304,\"speed\":3000000,"
      "\"eta\":2},{\"label\":\"c\",\"bytes\":524288,\"size\":0,\"speed\":0,\"eta\":-1}]}\n";
  const std::string head =
      "{\"msg\":\"(2/3) b - 1.0 MB | (3/3) c - 0.5 MB\",\"percent\":40,\"running\":true,";
  struct Case {
    const char* query;
    const char* log;  // the answer from "log" to "logTotal"
  } cases[] = {
      {"0",
       "\"log\":[\"OK: a.mp4\",\"OK: \\u003cb\\u003e.mp4\",\"Eroare c.mp4: HTTP 404\"],"
       "\"logFrom\":0,\"logTotal\":3,"},
      {"2", "\"log\":[\"Eroare c.mp4: HTTP 404\"],\"logFrom\":2,\"logTotal\":3,"},
      {"3", "\"log\":[],\"logFrom\":3,\"logTotal\":3,"},
      // More lines than the board holds: the caller's lines are of an older job.
      {"4",
       "\"log\":[\"OK: a.mp4\",\"OK: \\u003cb\\u003e.mp4\",\"Eroare c.mp4: HTTP 404\"],"
       "\"logFrom\":0,\"logTotal\":3,"},
      {"99999999999999999999999",
       "\"log\":[\"OK: a.mp4\",\"OK: \\u003cb\\u003e.mp4\","
       "\"Eroare c.mp4: HTTP 404\"],\"logFrom\":0,\"logTotal\":3,"},
      {"x1",
       "\"log\":[\"OK: a.mp4\",\"OK: \\u003cb\\u003e.mp4\",\"Eroare c.mp4: HTTP 404\"],"
       "\"logFrom\":0,\"logTotal\":3,"},
      {"1&t=abc",
       "\"log\":[\"OK: \\u003cb\\u003e.mp4\",\"Eroare c.mp4: HTTP 404\"],"
       "\"logFrom\":1,\"logTotal\":3,"},
  };
  for (const Case& c : cases) {
    auto res = appGet(std::string("/api/progress?since=") + c.query);
    ASSERT_TRUE(res) << c.query;
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(res->body, head + c.log + transfers) << c.query;
  }

  // Without the query the answer keeps its old form, transfers left out.
  EXPECT_EQ(appGet("/api/progress")->body,
            head +
                "\"log\":[\"OK: a.mp4\",\"OK: \\u003cb\\u003e.mp4\",\"Eroare c.mp4: HTTP "
                "404\"]}\n");
}

TEST_F(ProgressApiTest, LongLogPollStaysSmall) {
  for (int i = 0; i < 10000; ++i)
    app::logLine("OK: Poarta_1_2024-03-05_07-00-00_" + std::to_string(i) + ".mp4");
  auto whole = appGet("/api/progress");
  auto tail = appGet("/api/progress?since=9999");
  ASSERT_TRUE(whole && tail);
  EXPECT_GT(whole->body.size(), 300000u);
  EXPECT_LT(tail->body.size(), 200u);
  EXPECT_NE(tail->body.find("\"log\":[\"OK: Poarta_1_2024-03-05_07-00-00_9999.mp4\"],\"logFrom\":"
                            "9999,\"logTotal\":10000,"),
            std::string::npos)
      << tail->body;
}

// A real job through the real server: while a recording whose URI gives its size arrives,
// the poll lists the transfer with bytes, size, speed and time left; at the end it hands
// over only the lines the caller does not have yet.
TEST(ProgressJobTest, PollFollowsARealTransfer) {
  app::TEST_resetState(std::chrono::steady_clock::now());
  constexpr std::int64_t kSize = 3 << 20;
  sim::DeviceConfig cfg;
  cfg.recordings.push_back({1, "", "", "r1", kSize, ""});
  cfg.download.bytesPerSecond = 1 << 20;  // three seconds for the recording
  sim::Device dev(cfg);
  ASSERT_EQ(dev.start(), "");
  app::setSlot(0, {newNvr("127.0.0.1", dev.portText(), "admin", "Parola.123", false), {}});
  testing::TempDir dir;

  auto start = [&] {
    JsonWriter w;
    w.beginObject().key("Dir").str(dir.str()).key("Clips").beginArray();
    w.beginObject().key("cam").str("Poarta").key("start").str("2024-03-05T07:00:00Z");
    w.key("end").str("2024-03-05T07:10:00Z");
    w.key("uri").str("rtsp://127.0.0.1/Streaming/tracks/101/?name=r1&size=" +
                     std::to_string(kSize));
    w.key("nvr").integer(0).endObject();
    w.endArray().key("Merge").boolean(false).endObject();
    auto res = appPost("/api/download", w.text());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->body, "{\"ok\":true}\n");
  };
  start();
  Json seen;
  ASSERT_TRUE(waitFor([&] {
    seen = poll(0);
    return seen["transfers"].size() == 1 && seen["transfers"][0]["speed"].get<std::int64_t>() > 0;
  }));
  const Json& t = seen["transfers"][0];
  EXPECT_EQ(t["label"], "Poarta_2024-03-05_07-00-00.mp4");
  EXPECT_EQ(t["size"], kSize);
  std::int64_t bytes = t["bytes"], speed = t["speed"], eta = t["eta"];
  EXPECT_GT(bytes, 0);
  EXPECT_LT(bytes, kSize);
  EXPECT_LE(speed, 2 << 20);  // the device sends 1 MiB a second at most
  EXPECT_EQ(eta, (kSize - bytes + speed - 1) / speed);
  EXPECT_GT(seen["percent"].get<int>(), 0);  // the bar moves within the file
  EXPECT_EQ(seen["msg"].get<std::string>().rfind("(1/1) Poarta_2024-03-05_07-00-00.mp4 - ", 0), 0u);

  ASSERT_TRUE(waitFor([] { return !app::isRunning(); }));
  Json end = poll(0);
  EXPECT_EQ(end["transfers"], Json::array());
  EXPECT_EQ(end["percent"], 100);
  // Generated bytes are no video: the conversion fails and the file is kept as fetched,
  // named for what it is, with one line (and the notes of the recoveries before it: none).
  ASSERT_EQ(end["logTotal"], 1);
  const std::string kept = end["log"][0];
  EXPECT_EQ(kept.rfind("Atentie: pastrat in formatul NVR-ului (", 0), 0u) << kept;
  EXPECT_TRUE(kept.ends_with(": Poarta_2024-03-05_07-00-00.mpg")) << kept;
  Json newer = poll(1);
  EXPECT_EQ(newer["logFrom"], 1);
  EXPECT_EQ(newer["log"], Json::array());

  // A caller that holds more lines than the board of a new job gets all of them.
  dev.configure([](sim::DeviceConfig& c) { c.download.bytesPerSecond = 0; });
  start();
  ASSERT_TRUE(waitFor([] { return !app::isRunning(); }));
  Json next = poll(3);
  EXPECT_EQ(next["logFrom"], 0);
  EXPECT_EQ(next["logTotal"], 1);
  app::TEST_resetState(std::chrono::steady_clock::now());
}

}  // namespace
}  // namespace tarnovid
