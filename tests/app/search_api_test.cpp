// /api/search through real HTTP, against simulated recorders connected to the slots.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/server.h"
#include "app/state.h"
#include "nvr/nvr.h"
#include "sim.h"
#include "support/app_server.h"
#include "support/raw_http.h"
#include "util/json_read.h"

namespace tarnovid {
namespace {

using testing::appPost;

constexpr const char* kPath = "/ISAPI/ContentMgmt/search";

sim::Recording rec(int cam, const char* start, const char* end, const char* name) {
  return sim::Recording{cam, start, end, name, 1000, ""};
}

class SearchApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::TEST_resetState(std::chrono::steady_clock::now());
    sim::DeviceConfig cfg;
    cfg.recordings = {rec(1, "2024-03-05T05:30:00Z", "2024-03-05T05:40:00Z", "ch01_1"),
                      rec(1, "2024-03-05T07:30:00Z", "2024-03-05T07:45:10Z", "ch01_2"),
                      rec(7, "2024-03-05T06:00:00Z", "2024-03-05T06:10:00Z", "ch07_1")};
    dev = std::make_unique<sim::Device>(cfg);
    ASSERT_EQ(dev->start(), "");
  }
  void TearDown() override {
    for (int i = 0; i < 4; ++i) app::setSlot(i, {});
  }

  void connect(int slotIndex, std::vector<Cam> cams) {
    app::setSlot(slotIndex, {newNvr("127.0.0.1", dev->portText(), "admin", "Parola.123", false),
                             std::move(cams)});
  }

  // The startTime and endTime of each search the device answered (authenticated attempts).
  std::vector<std::string> asked() const {
    std::vector<std::string> out;
    for (const auto& r : dev->log(kPath)) {
      if (!r.hasHeader("Authorization")) continue;
      const auto field = [&](const std::string& n) {
        const auto a = r.body.find("<" + n + ">") + n.size() + 2;
        return r.body.substr(a, r.body.find("</" + n + ">") - a);
      };
      out.push_back(field("startTime") + " " + field("endTime"));
    }
    return out;
  }

  std::unique_ptr<sim::Device> dev;
};

TEST_F(SearchApiTest, OffsetsMoveTheIntervalBackAndTheRowsForward) {
  connect(0, {{1, "Intrare"}});
  connect(3, {{1, "Curte"}});
  auto res = appPost("/api/search",
                     R"({"Cams":[{"Nvr":0,"ID":1},{"Nvr":3,"ID":1}],"From":"2024-03-05T07:08",)"
                     R"("To":"2024-03-05T09:00","Offs":[2,0,0,-0.25]})");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  // Offset 2: the recorder is asked for 05:08 to 07:00; offset -0.25: 07:23 to 09:15.
  EXPECT_EQ(asked(), (std::vector<std::string>{"2024-03-05T05:08:00Z 2024-03-05T07:00:00Z",
                                               "2024-03-05T07:23:00Z 2024-03-05T09:15:00Z"}));
  // The rows carry the Clip keys then "file", times moved forward, URIs untouched.
  const std::string uri1 =
      "rtsp://127.0.0.1/Streaming/tracks/101/?starttime=20240305T053000Z\\u0026endtime="
      "20240305T054000Z\\u0026name=ch01_1\\u0026size=1000";
  const std::string uri2 =
      "rtsp://127.0.0.1/Streaming/tracks/101/?starttime=20240305T073000Z\\u0026endtime="
      "20240305T074510Z\\u0026name=ch01_2\\u0026size=1000";
  EXPECT_EQ(res->body,
            "[{\"cam\":\"Intrare\",\"start\":\"2024-03-05T07:30:00Z\",\"end\":"
            "\"2024-03-05T07:40:00Z\",\"uri\":\"" +
                uri1 +
                "\",\"nvr\":0,\"file\":"
                "\"Intrare_2024-03-05_07-30-00.mp4\"},"
                "{\"cam\":\"Curte\",\"start\":\"2024-03-05T07:15:00Z\",\"end\":"
                "\"2024-03-05T07:30:10Z\",\"uri\":\"" +
                uri2 +
                "\",\"nvr\":3,\"file\":"
                "\"Curte_2024-03-05_07-15-00.mp4\"}]\n");
}

TEST_F(SearchApiTest, CameraNamesComeFromTheSlotsList) {
  connect(1, {{1, "Vechi"}, {7, "Hol: etaj"}, {1, "Nou"}});
  auto res = appPost("/api/search",
                     R"({"Cams":[{"Nvr":1,"ID":7},{"Nvr":1,"ID":1},{"Nvr":1,"ID":9},)"
                     R"({"Nvr":1,"ID":7}],"From":"2024-03-05T00:00","To":"2024-03-06T00:00"})");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  Json rows = json::parseWhole(res->body);
  ASSERT_TRUE(rows.is_array()) << res->body;
  std::vector<std::string> got;
  for (const auto& r : rows)
    got.push_back(r["cam"].get<std::string>() + " " + r["file"].get<std::string>() + " " +
                  std::to_string(r["nvr"].get<int>()));
  // Camera 7 twice (searched twice), the last "1" of the list wins, camera 9 has no entry
  // (and no recordings: nothing for it, but it was searched).
  EXPECT_EQ(got, (std::vector<std::string>{"Hol: etaj Hol_etaj_2024-03-05_06-00-00.mp4 1",
                                           "Nou Nou_2024-03-05_05-30-00.mp4 1",
                                           "Nou Nou_2024-03-05_07-30-00.mp4 1",
                                           "Hol: etaj Hol_etaj_2024-03-05_06-00-00.mp4 1"}));
  EXPECT_EQ(asked().size(), 5u);  // camera 9's empty page is asked a second way
}

TEST_F(SearchApiTest, UnknownCameraIsNamedByItsID) {
  connect(0, {{1, "Intrare"}});
  auto res = appPost("/api/search", R"({"Cams":[{"Nvr":0,"ID":7}],"From":"2024-03-05T00:00",)"
                                    R"("To":"2024-03-06T00:00","Offs":[0]})");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  Json rows = json::parseWhole(res->body);
  ASSERT_EQ(rows.size(), 1u) << res->body;
  EXPECT_EQ(rows[0]["cam"], "Camera7");
  EXPECT_EQ(rows[0]["start"], "2024-03-05T06:00:00Z");  // offset 0: unchanged
  EXPECT_EQ(rows[0]["file"], "Camera7_2024-03-05_06-00-00.mp4");
}

TEST_F(SearchApiTest, FailuresAnswerOnlyTheError) {
  connect(0, {{1, "Intrare"}});
  struct Case {
    const char* name;
    std::string body;
    std::string error;
    std::size_t searches;  // the recorder searches made before the failure
  };
  const std::string cams = R"("Cams":[{"Nvr":0,"ID":1}])";
  const Case cases[] = {
      {"space for the T", "{" + cams + R"(,"From":"2024-03-05 07:08","To":"2024-03-05T09:00"})",
       "data/ora invalida", 0},
      {"seconds in To", "{" + cams + R"(,"From":"2024-03-05T07:08","To":"2024-03-05T09:00:00"})",
       "data/ora invalida", 0},
      {"no From", "{" + cams + R"(,"To":"2024-03-05T09:00"})", "data/ora invalida", 0},
      {"empty slot after a searched one",
       R"({"Cams":[{"Nvr":0,"ID":1},{"Nvr":3,"ID":1}],"From":"2024-03-05T00:00",)"
       R"("To":"2024-03-06T00:00"})",
       "NVR 4 nu e conectat", 1},
      {"slot -1",
       R"({"Cams":[{"Nvr":-1,"ID":1}],"From":"2024-03-05T00:00","To":"2024-03-06T00:00"})",
       "NVR 0 nu e conectat", 0},
      {"slot 4", R"({"Cams":[{"Nvr":4,"ID":1}],"From":"2024-03-05T00:00","To":"2024-03-06T00:00"})",
       "NVR 5 nu e conectat", 0},
  };
  for (const Case& c : cases) {
    dev->clearLog();
    auto res = appPost("/api/search", c.body);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, 400) << c.name;
    Json want = Json::object();
    want["error"] = c.error;
    EXPECT_EQ(res->body, want.dump() + "\n") << c.name;
    EXPECT_EQ(asked().size(), c.searches) << c.name;
  }

  // A failing recorder on a later camera drops the rows of the earlier ones.
  sim::DeviceConfig busyCfg;
  busyCfg.search.failAt[0] = {503, "ocupat"};
  sim::Device busy(busyCfg);
  ASSERT_EQ(busy.start(), "");
  app::setSlot(2, {newNvr("127.0.0.1", busy.portText(), "admin", "Parola.123", false), {}});
  dev->clearLog();
  auto res = appPost("/api/search",
                     R"({"Cams":[{"Nvr":0,"ID":1},{"Nvr":2,"ID":7}],"From":"2024-03-05T00:00",)"
                     R"("To":"2024-03-06T00:00"})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(res->body, "{\"error\":\"cautare esuata: HTTP 503 ocupat\"}\n");
  EXPECT_EQ(asked().size(), 1u);
  app::setSlot(2, {});  // closes the connection, which the device's stop would wait for
}

// A recorder that never answers holds the search until its client goes; then the search
// is abandoned and its handler ends, which a server that holds one connection at a time
// shows by serving the next client (a search still running would keep it busy and
// every newcomer would be refused for the recorder's 90 s).
TEST_F(SearchApiTest, ASearchIsAbandonedWhenItsClientGoes) {
  using namespace std::chrono_literals;
  dev->configure([](sim::DeviceConfig& c) { c.answers[kPath].delayMs = sim::kForever; });
  connect(0, {{1, "Intrare"}});
  app::ServerLimits limits;
  limits.maxConnections = 1;
  app::Server server(limits);
  ASSERT_TRUE(server.open());
  std::thread serving([&] { server.serve(); });
  const std::string head = "Host: 127.0.0.1:" + std::to_string(server.port()) +
                           "\r\nX-Tarnovid-Token: " + server.secret() + "\r\n";
  const std::string body =
      R"({"Cams":[{"Nvr":0,"ID":1}],"From":"2024-03-05T00:00","To":"2024-03-06T00:00"})";
  {
    testing::RawConnection page(server.port());
    ASSERT_TRUE(page.send("POST /api/search HTTP/1.1\r\n" + head +
                          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (asked().empty() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(5ms);
    ASSERT_EQ(asked().size(), 1u) << "the search never reached the recorder";
  }  // the page goes
  const int status = testing::progressStatusWithin(server.port(), head, 10s);
  dev->stop();  // ends a search that is still waiting, so that stop() need not wait for it
  server.stop();
  serving.join();
  EXPECT_EQ(status, 200) << "the abandoned search still held its connection";
}

TEST_F(SearchApiTest, NothingFoundIsAnEmptyList) {
  connect(0, {{1, "Intrare"}});
  for (const char* body :
       {R"({"Cams":[{"Nvr":0,"ID":1}],"From":"2024-03-04T00:00","To":"2024-03-04T09:00"})",
        R"({"Cams":[],"From":"2024-03-05T00:00","To":"2024-03-06T00:00"})",
        R"({"From":"2024-03-05T00:00","To":"2024-03-06T00:00"})"}) {
    auto res = appPost("/api/search", body);
    ASSERT_TRUE(res) << body;
    EXPECT_EQ(res->status, 200) << body;
    EXPECT_EQ(res->body, "[]\n") << body;
  }
}

}  // namespace
}  // namespace tarnovid
