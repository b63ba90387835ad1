// The slot endpoints through real HTTP against the device simulator: what a connect
// stores in the slot and in the settings, what a failure leaves alone, slot removal
// and the settings handed to the page.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "app/state.h"
#include "nvr/nvr.h"
#include "settings/settings.h"
#include "settings/settings_env.h"
#include "sim.h"
#include "support/app_server.h"
#include "support/fake_tools.h"

namespace tarnovid {
namespace {

using testing::appGet;
using testing::appPost;
using testing::SettingsEnv;

constexpr char kEmptySlot[] =
    R"({"host":"","port":"","user":"","https":false,"savePass":false,"pass":"","passSaved":false})";

class NvrApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::TEST_resetState(std::chrono::steady_clock::now());
    ASSERT_EQ(dev.start(), "");
  }
  // Drops the slots' connection records, and with them their kept-alive connections,
  // before the device stops.
  void TearDown() override { app::TEST_resetState(std::chrono::steady_clock::now()); }

  // A connect body for the simulator; `host`, `port` and the rest as given.
  std::string body(std::int64_t idx, const std::string& pass, bool savePass,
                   const std::string& host = "127.0.0.1", std::string port = "") {
    if (port.empty()) port = dev.portText();
    JsonWriter w;
    w.beginObject().key("Idx").integer(idx).key("Host").str(host).key("Port").str(port);
    w.key("User").str("admin").key("Pass").str(pass).key("Https").boolean(false);
    w.key("SavePass").boolean(savePass).endObject();
    return w.text();
  }

  httplib::Result connect(std::int64_t idx, const std::string& pass = "Parola.123",
                          bool savePass = true) {
    return appPost("/api/connect", body(idx, pass, savePass));
  }

  SettingsEnv env;
  sim::Device dev;
};

TEST_F(NvrApiTest, ConnectFillsTheSlotAndRemembersTrimmedFields) {
  // No-break, em and ideographic spaces as well as ASCII blanks around host and port.
  auto res = appPost("/api/connect", body(1, "Parola.123", true, " \u00a0127.0.0.1\u3000\t",
                                          "\u2003" + dev.portText() + " \n"));
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  const std::string cams = R"({"cams":[{"id":1,"name":"Intrare"},{"id":2,"name":"Curte spate"}],)";
  EXPECT_EQ(res->body.substr(0, cams.size()), cams) << res->body;
  Json v = Json::parse(res->body);
  EXPECT_FALSE(v["nvrTime"].get<std::string>().empty()) << res->body;
  EXPECT_EQ(res->body.substr(res->body.size() - 32), R"(,"offset":0,"zone":"UTC+02:00"})"
                                                     "\n")
      << res->body;

  app::Slot s = app::slot(1);
  ASSERT_TRUE(s.nvr);
  EXPECT_EQ(s.nvr->base(), "http://127.0.0.1:" + dev.portText());
  ASSERT_EQ(s.cams.size(), 2u);
  EXPECT_EQ(s.cams[1].name, "Curte spate");
  EXPECT_FALSE(app::slot(0).nvr);

  Config c = settings::loadConfigPlain();
  EXPECT_EQ(c.nvr[1].host, "127.0.0.1");
  EXPECT_EQ(c.nvr[1].port, dev.portText());
  EXPECT_EQ(c.nvr[1].pass, "Parola.123");
  EXPECT_NE(testing::readFile(env.file()).find("\"pass\": \""), std::string::npos);
  EXPECT_EQ(testing::readFile(env.file()).find("Parola.123"), std::string::npos);

  res = appGet("/api/config");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body,
            std::string(R"({"dir":"","nvr":[)") + kEmptySlot + R"(,{"host":"127.0.0.1","port":")" +
                dev.portText() +
                R"(","user":"admin","https":false,"savePass":true,"pass":"","passSaved":true},)" +
                kEmptySlot + "," + kEmptySlot + R"(],"version":")" TARNOVID_VERSION "\"}\n");
}

TEST_F(NvrApiTest, FailedConnectKeepsTheOldSlotButStoresTheNewFields) {
  ASSERT_EQ(connect(2)->status, 200);
  app::Slot before = app::slot(2);

  struct Case {
    const char* name;
    std::string body;
    std::string error;
  } cases[] = {
      {"wrong password", body(2, "gresita", true), "utilizator sau parola gresite"},
      {"user name keeps its leading space",
       [&] {
         std::string b = body(2, "Parola.123", true);
         return b.replace(b.find("\"admin\""), 7, "\" admin\"");
       }(),
       "utilizator sau parola gresite"},
  };
  for (const Case& c : cases) {
    auto res = appPost("/api/connect", c.body);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, 400) << c.name;
    EXPECT_EQ(res->body, "{\"error\":\"" + c.error + "\"}\n") << c.name;
    app::Slot after = app::slot(2);
    EXPECT_EQ(after.nvr, before.nvr) << c.name;
    EXPECT_EQ(after.cams.size(), before.cams.size()) << c.name;
  }
  Config cfg = settings::loadConfigPlain();
  EXPECT_EQ(cfg.nvr[2].user, " admin");
  EXPECT_EQ(cfg.nvr[2].pass, "Parola.123");
  EXPECT_TRUE(cfg.nvr[2].savePass);
}

TEST_F(NvrApiTest, SlotOutsideZeroToThreeChangesNothing) {
  ASSERT_EQ(connect(0)->status, 200);
  app::Slot before = app::slot(0);
  const std::string file = testing::readFile(env.file());
  dev.clearLog();
  for (std::int64_t idx : {std::int64_t{4}, std::int64_t{-1}, std::int64_t{1} << 40}) {
    auto res = appPost("/api/connect", body(idx, "alta", false));
    ASSERT_TRUE(res) << idx;
    EXPECT_EQ(res->status, 400) << idx;
    EXPECT_EQ(res->body, "{\"error\":\"NVR invalid\"}\n") << idx;
  }
  EXPECT_EQ(testing::readFile(env.file()), file);
  EXPECT_EQ(app::slot(0).nvr, before.nvr);
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(app::slot(i).nvr) << i;
  EXPECT_TRUE(dev.log().empty());
}

// The settings file is rewritten whole at every change: a field too long for it is
// refused before anything is stored or sent.
TEST_F(NvrApiTest, FieldsTooLongForTheSettingsChangeNothing) {
  ASSERT_EQ(connect(0)->status, 200);
  const std::string file = testing::readFile(env.file());
  dev.clearLog();
  const std::string port = dev.portText();
  struct Case {
    const char* key;
    std::string value;
    const char* error;
  } cases[] = {
      {"Host", std::string(256, 'h'), "IP prea lung"},
      {"Port", std::string(17, '8'), "Port prea lung"},
      {"User", std::string(257, 'u'), "Utilizator prea lung"},
      {"Pass", std::string(257, 'p'), "Parola prea lunga"},
  };
  for (const Case& c : cases) {
    JsonWriter w;
    w.beginObject().key("Idx").integer(1).key("Host").str("127.0.0.1").key("Port").str(port);
    w.key(c.key).str(c.value).key("SavePass").boolean(true).endObject();
    auto res = appPost("/api/connect", w.text());
    ASSERT_TRUE(res) << c.key;
    EXPECT_EQ(res->body, std::string("{\"error\":\"") + c.error + "\"}\n") << c.key;
  }
  // At the limits a connect goes through.
  JsonWriter w;
  w.beginObject().key("Idx").integer(1).key("Host").str(" 127.0.0.1" + std::string(245, ' '));
  w.key("Port").str(port).key("User").str("admin").key("Pass").str("Parola.123");
  w.endObject();
  EXPECT_EQ(testing::readFile(env.file()), file);
  EXPECT_TRUE(dev.log().empty());
  EXPECT_EQ(appPost("/api/connect", w.text())->status, 200);
}

TEST_F(NvrApiTest, UnreadableClockStillConnects) {
  dev.configure([](sim::DeviceConfig& d) {
    sim::Answer broken;
    broken.status = 500;
    d.answers["/ISAPI/System/time"] = broken;
  });
  auto res = connect(3);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_NE(res->body.find(R"("nvrTime":"","offset":0,"zone":""})"), std::string::npos)
      << res->body;
  EXPECT_TRUE(app::slot(3).nvr);
}

TEST_F(NvrApiTest, RecorderWithoutCamerasConnects) {
  dev.configure([](sim::DeviceConfig& d) {
    d.proxyChannels.clear();
    d.answers["/ISAPI/System/Video/inputs/channels"] =
        sim::deviceError(403, "Invalid Operation", "notSupport");
  });
  auto res = connect(1);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->body.rfind(R"({"cams":[],"nvrTime":")", 0), 0u) << res->body;
  ASSERT_TRUE(app::slot(1).nvr);
  EXPECT_TRUE(app::slot(1).cams.empty());
}

// The offset proposed at connect makes the recorder's search times read as this
// machine's clock (here two hours ahead of UTC): page time = recorder time + offset.
TEST_F(NvrApiTest, ConnectProposesTheHourOffset) {
  testing::ScopedEnv tz("TZ", "EET-2");  // UTC+2 all year
  tzset();
  struct Case {
    const char* name;
    int zone;       // the recorder's, minutes ahead of UTC
    int answersIn;  // the zone of the times it answers searches with
    bool recordings;
    const char* offset;
    const char* zoneText;
  } cases[] = {
      {"a recorder in UTC", 0, 0, true, "2", "UTC+00:00"},
      {"a recorder in UTC needs no recording", 0, 0, false, "2", "UTC+00:00"},
      {"local times in this machine's zone", 120, 120, true, "0", "UTC+02:00"},
      {"UTC times from a recorder in this zone", 120, 0, true, "2", "UTC+02:00"},
      {"local times in another zone", 330, 330, true, "-3.5", "UTC+05:30"},
      {"UTC times from another zone", -300, 0, true, "2", "UTC-05:00"},
      {"another zone, nothing recorded: cannot tell", 330, 330, false, "0", "UTC+05:30"},
      // A clock that reads 2024 is wrong, whatever it has recorded lately.
      {"a recorder whose clock is years off", 330, 330, true, "0", "UTC+05:30"},
  };
  for (const Case& c : cases) {
    dev.reshape([&](sim::DeviceConfig& d) {
      if (std::string_view(c.name) == "a recorder whose clock is years off")
        d.localTime = "2024-03-05T07:08:09+05:30";
      else
        d.liveClockZone = c.zone;
      if (c.recordings) {
        // An hour-long recording that ended a minute ago, and an older one.
        d.recordings = {
            {1, sim::isapiNow(c.answersIn - 180), sim::isapiNow(c.answersIn - 121), "vechi", 10,
             ""},
            {1, sim::isapiNow(c.answersIn - 61), sim::isapiNow(c.answersIn - 1), "nou", 10, ""}};
      }
    });
    auto res = connect(0);
    ASSERT_TRUE(res) << c.name;
    ASSERT_EQ(res->status, 200) << c.name << ": " << res->body;
    const std::string tail =
        std::string(R"(,"offset":)") + c.offset + R"(,"zone":")" + c.zoneText + "\"}\n";
    EXPECT_EQ(res->body.substr(res->body.size() - std::min(res->body.size(), tail.size())), tail)
        << c.name << ": " << res->body;
    // At most one short search, only when the zone leaves a doubt.
    EXPECT_LE(dev.log("/ISAPI/ContentMgmt/search").size(), c.zone == 0 ? 0u : 4u) << c.name;
  }
  tzset();
}

TEST_F(NvrApiTest, ConnectWithoutSavePassForgetsTheStoredPassword) {
  ASSERT_EQ(connect(1)->status, 200);
  ASSERT_EQ(settings::loadConfigPlain().nvr[1].pass, "Parola.123");
  ASSERT_EQ(connect(1, "Parola.123", false)->status, 200);
  Config c = settings::loadConfigPlain();
  EXPECT_EQ(c.nvr[1].pass, "");
  EXPECT_FALSE(c.nvr[1].savePass);
  EXPECT_EQ(c.nvr[1].host, "127.0.0.1");
}

TEST_F(NvrApiTest, RemoveEmptiesSlotsOneToThreeOnly) {
  ASSERT_EQ(connect(0)->status, 200);
  ASSERT_EQ(connect(2)->status, 200);
  // Slot 3 is remembered from an earlier run but not connected in this one.
  settings::saveNvrCfg(3, "veche", testing::nvrCfg("127.0.0.9", "80", "vechi", true, true));
  app::Slot zero = app::slot(0);
  struct Case {
    const char* body;
    int emptied;  // -1: nothing changes
  } cases[] = {{R"({"Idx":0})", -1},   {R"({"idx":7})", -1}, {"nu e JSON", -1},
               {R"({"Idx":"2"})", -1}, {R"({"Idx":2})", 2},  {R"({"IDX":3})", 3}};
  for (const Case& c : cases) {
    const std::string file = testing::readFile(env.file());
    auto res = appPost("/api/removenvr", c.body);
    ASSERT_TRUE(res) << c.body;
    EXPECT_EQ(res->status, 200) << c.body;
    EXPECT_EQ(res->body, "{\"ok\":true}\n") << c.body;
    EXPECT_EQ(app::slot(0).nvr, zero.nvr) << c.body;
    if (c.emptied < 0) {
      EXPECT_TRUE(app::slot(2).nvr) << c.body;
      EXPECT_EQ(testing::readFile(env.file()), file) << c.body;
      continue;
    }
    app::Slot s = app::slot(c.emptied);
    EXPECT_FALSE(s.nvr) << c.body;
    EXPECT_TRUE(s.cams.empty()) << c.body;
  }
  Config got = settings::loadConfigPlain();
  EXPECT_EQ(got.nvr[0].host, "127.0.0.1");
  Config want = got;
  want.nvr[1] = want.nvr[2] = want.nvr[3] = NvrCfg{};
  EXPECT_EQ(testing::dump(got), testing::dump(want));
}

// The page never gets a saved password back; it sends an empty one with "Salveaza
// parola" ticked to mean "the saved one", which goes only to the user it was saved for.
TEST_F(NvrApiTest, AnEmptyPasswordWithSaveTickedUsesTheSavedOne) {
  ASSERT_EQ(connect(1)->status, 200);
  app::setSlot(1, {});
  auto res = connect(1, "", true);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_TRUE(app::slot(1).nvr);
  EXPECT_EQ(settings::loadConfigPlain().nvr[1].pass, "Parola.123") << "kept saved";
  res = appGet("/api/config");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body.find("Parola.123"), std::string::npos) << res->body;

  // Another user on the same slot: the saved password is not sent.
  std::string other = body(1, "", true);
  other.replace(other.find("\"admin\""), 7, "\"admin2\"");
  res = appPost("/api/connect", other);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400) << res->body;
  EXPECT_EQ(settings::loadConfigPlain().nvr[1].pass, "") << "the saved one went with the change";

  // Unticked: nothing saved is used, and nothing stays saved.
  ASSERT_EQ(connect(2)->status, 200);
  res = connect(2, "", false);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400) << res->body;
  EXPECT_EQ(settings::loadConfigPlain().nvr[2].pass, "");
}

TEST_F(NvrApiTest, ConfigWithoutAFileIsAllEmpty) {
  auto res = appGet("/api/config");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(res->body, std::string(R"({"dir":"","nvr":[)") + kEmptySlot + "," + kEmptySlot + "," +
                           kEmptySlot + "," + kEmptySlot +
                           R"(],"version":")" TARNOVID_VERSION "\"}\n");
  EXPECT_FALSE(std::filesystem::exists(env.file()));
}

}  // namespace
}  // namespace tarnovid
