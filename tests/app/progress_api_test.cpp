// /api/progress over real HTTP: the whole board without a query, and with since=N only
// the newer lines, their position and the transfers in progress.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/state.h"
#include "support/app_server.h"

namespace tarnovid {
namespace {

using testing::appGet;

class ProgressApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::resetState(std::chrono::steady_clock::now());
    ASSERT_TRUE(app::beginJob([] { return Status(); }));
  }
  void TearDown() override { app::resetState(std::chrono::steady_clock::now()); }
};

TEST_F(ProgressApiTest, SinceAnswersOnlyTheNewerLines) {
  std::string start = appGet("/api/progress?since=0")->body;
  EXPECT_EQ(start,
            "{\"msg\":\"Pornesc...\",\"percent\":0,\"running\":true,\"log\":[],\"logFrom\":0,"
            "\"logTotal\":0,\"transfers\":[]}\n");

  for (const char* line : {"OK: a.mp4", "OK: <b>.mp4", "Eroare c.mp4: HTTP 404"})
    app::logLine(line);
  app::setProg([](Progress& p) {
    p.Msg = "(2/3) b - 1.0 MB | (3/3) c - 0.5 MB";
    p.Percent = 40;
    p.Transfers = {{"b", 1048576, 4194304, 3000000, 2}, {"c", 524288, 0, 0, -1}};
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

}  // namespace
}  // namespace tarnovid
