// The camera list against the simulated device: both paths are asked, their cameras
// joined by id, and which error wins when neither gives a camera.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include "sim_fixture.h"

namespace tarnovid {
namespace {

constexpr const char* kProxy = "/ISAPI/ContentMgmt/InputProxy/channels";
constexpr const char* kInputs = "/ISAPI/System/Video/inputs/channels";

// Flattens the list in its own order, so one string comparison covers ids, names, sorting and
// duplicates. An empty list gives "".
std::string names(const std::vector<Cam>& cams) {
  std::string s;
  for (const Cam& c : cams) s += std::to_string(c.id) + ":" + c.name + ";";
  return s;
}

sim::Answer raw(const std::string& body) { return sim::Answer{200, body}; }

class CamerasTest : public testing::SimTest {};

TEST_F(CamerasTest, PathsOrderAndErrors) {
  const sim::Answer notFound = sim::deviceError(404, "Invalid Operation", "notSupport");
  // The first path's challenge serves the second path: one request there.
  const std::vector<std::string> both = {kProxy, kProxy, kInputs};
  // A 403 to the kept challenge is asked again with a fresh one.
  const std::vector<std::string> refusedSecond = {kProxy, kProxy, kInputs, kInputs, kInputs};
  // Well formed except for the id, so the failure comes from reading x1 as a number and not from
  // the XML.
  const std::string badId = sim::isapiDocument(
      "InputProxyChannelList", "<InputProxyChannel><id>x1</id><name>A</name></InputProxyChannel>");
  struct Case {
    const char* name;
    std::function<void(sim::DeviceConfig&)> shape;
    std::string cams;  // expected cameras, or "" when an error is expected
    // This field picks the branch in the loop. When it is empty the call must succeed, and an
    // empty cams then means a successful answer with no cameras.
    std::string error;
    // kProxy stands twice because the first request goes out without a login, gets the 401
    // challenge and is sent again with the answer. In refusedSecond, kInputs stands three times:
    // the 403 to the kept challenge, a new 401, then the final 403.
    std::vector<std::string> asked;  // paths that reached the device, in order
  } cases[] = {
      {"three IP channels, ordered by id",
       [](auto& c) {
         c.proxyChannels = {{1, "A"}, {3, "B"}, {2, "C"}};
       },
       "1:A;2:C;3:B;", "", both},
      {"hybrid: analog inputs and IP cameras together",
       [](auto& c) {
         // The inputs are asked for last, yet 1 and 2 come first in the result: sorting covers the
         // joined list, not each path's part.
         c.videoInputs = {{1, "A1"}, {2, "A2"}};
         c.proxyChannels = {{33, "IP1"}, {3, "IP3"}};
       },
       "1:A1;2:A2;3:IP3;33:IP1;", "", both},
      {"IP only, the input path refused",
       [](auto& c) {
         // No cameras are set here, so the two expected names are the simulated device's default
         // IP channels.
         c.answers[kInputs] = sim::deviceError(403, "Invalid Operation", "notSupport");
       },
       "1:Intrare;2:Curte spate;", "", refusedSecond},
      {"analog only, an empty IP list",
       [](auto& c) {
         c.proxyChannels.clear();
         c.videoInputs = {{1, "V1"}};
       },
       "1:V1;", "", both},
      {"both paths list the same channels: the IP list's entry wins",
       [](auto& c) {
         // Ids 1 and 2 are on both paths and keep the IP names; 3 is only an analog input and is
         // added from there.
         c.proxyChannels = {{1, "IP"}, {2, "IP2"}};
         c.videoInputs = {{2, "analog2"}, {1, "analog"}, {3, "a3"}};
       },
       "1:IP;2:IP2;3:a3;", "", both},
      {"first 404, four video inputs at the second",
       [&](auto& c) {
         c.answers[kProxy] = notFound;
         c.videoInputs = {{1, "V1"}, {2, "V2"}, {3, "V3"}, {4, "V4"}};
       },
       "1:V1;2:V2;3:V3;4:V4;", "", both},
      // A recorder with no cameras yet connects with none.
      {"first empty, second refused",
       [&](auto& c) {
         // An empty list is a valid answer, so the 403 of the second path does not turn the result
         // into an error. The case where both paths fail does report it.
         c.proxyChannels.clear();
         c.answers[kInputs] = sim::deviceError(403, "Invalid Operation", "notSupport");
       },
       "", "", refusedSecond},
      {"first 404, second empty", [&](auto& c) { c.answers[kProxy] = notFound; }, "", "", both},
      {"both empty", [](auto& c) { c.proxyChannels.clear(); }, "", "", both},
      {"both refused: the second path's status",
       [&](auto& c) {
         c.answers[kProxy] = notFound;
         c.answers[kInputs] = sim::deviceError(403, "Invalid Operation", "notSupport");
       },
       "", "HTTP 403", refusedSecond},
      {"wrong password: one path only",
       [](auto& c) { c.pass = "alta"; },
       "",
       "utilizator sau parola gresite",
       {kProxy, kProxy}},
      {"non-numeric id: the other path is tried",
       [&](auto& c) {
         // An unreadable first answer does not end the search. With a camera on the second path
         // the error is dropped; in the next case that path is empty and the error comes out,
         // whereas a 404 followed by an empty list counts as success.
         c.answers[kProxy] = raw(badId);
         c.videoInputs = {{7, "Poarta"}};
       },
       "7:Poarta;", "", both},
      {"non-numeric id and nothing else: the decoder's error",
       [&](auto& c) { c.answers[kProxy] = raw(badId); }, "", "XML: id nu e numar: \"x1\"", both},
      {"both kinds in one answer",
       [](auto& c) {
         // Both element names are accepted in one answer, whichever path sent it. The document
         // lists 1, 33, 2, 34 and the result is sorted to 1, 2, 33, 34.
         c.answers[kProxy] = raw(sim::isapiDocument(
             "ChannelList",
             "<VideoInputChannel><id>1</id><name>local</name></VideoInputChannel>\n"
             "<InputProxyChannel><id>33</id><name>ip1</name></InputProxyChannel>\n"
             "<VideoInputChannel><id>2</id><name>local2</name></VideoInputChannel>\n"
             "<InputProxyChannel><id>34</id><name>ip2</name></InputProxyChannel>\n"));
       },
       "1:local;2:local2;33:ip1;34:ip2;", "", both},
      {"names kept as sent, an id listed twice kept once",
       [](auto& c) {
         // Blanks at the ends of a name are not trimmed, and of the two entries with id 2 the
         // first one stays.
         c.proxyChannels = {{1, " Curte <spate> & poarta "}, {2, "Șură nouă"}, {2, "alta"}};
       },
       "1: Curte <spate> & poarta ;2:Șură nouă;", "", both},
      {"empty id gives 0",
       [](auto& c) {
         // A blank id reads as 0, unlike x1, which is an error. The 9 sits inside another element
         // and must not be taken for the channel's id.
         c.answers[kProxy] = raw(sim::isapiDocument(
             "InputProxyChannelList",
             "<InputProxyChannel><id> </id><name>N</name><extra><id>9</id></extra>"
             "</InputProxyChannel>"));
       },
       "0:N;", "", both},
  };
  startDevice();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from the default configuration and an empty log; otherwise cameras
    // and requests of earlier cases would show up in this one.
    device->reshape(c.shape);
    // A new connection per case keeps no challenge from the last one. It logs in with the default
    // password, so a case that changes the device's password gets a refused login.
    auto cams = connect(sim::DeviceConfig{}.pass)->cameras();
    if (c.error.empty()) {
      ASSERT_TRUE(cams) << cams.error();
      EXPECT_EQ(names(*cams), c.cams);
    } else {
      ASSERT_FALSE(cams);
      EXPECT_EQ(cams.error(), c.error);
    }
    std::vector<std::string> asked;
    for (const auto& r : device->log()) asked.push_back(r.path);
    EXPECT_EQ(asked, c.asked);
  }
}

// Recorders lock an account after a few wrong passwords and then refuse even the right
// one: the message says so, and for how long, so that the user stops retrying.
TEST_F(CamerasTest, LockedAccountIsNamedWithTheTimeLeft) {
  sim::DeviceConfig cfg;
  // The third wrong password locks the account for 1800 seconds. Each cameras() call below must
  // offer the password only once: a second try within a call would bring the lock before the third
  // round.
  cfg.lock = {3, 1800};
  startDevice(cfg);
  const std::string wrong = "utilizator sau parola gresite";
  const std::string locked = "contul e blocat de NVR (se deblocheaza in 1800 s)";
  for (const std::string& want : {wrong, wrong, locked}) {
    auto cams = connect("gresita")->cameras();
    ASSERT_FALSE(cams);
    EXPECT_TRUE(cams.isAuth());
    EXPECT_EQ(cams.error(), want);
  }
  // Empties the log so that the count at the end covers only the next call. The lock itself stays
  // in force.
  device->clearLog();
  auto cams = connect()->cameras();  // the right password, during the lock
  ASSERT_FALSE(cams);
  EXPECT_TRUE(cams.isAuth());
  // The remaining seconds are matched by pattern because the lock's time is already running.
  EXPECT_TRUE(RE2::FullMatch(cams.error(), R"(contul e blocat de NVR \(se deblocheaza in \d+ s\))"))
      << cams.error();
  EXPECT_EQ(device->log().size(), 2u) << "the second path is not asked";
}

TEST_F(CamerasTest, UnreachableDeviceGivesTheClientsError) {
  startDevice();
  // The port is noted while the device runs; after stop() nothing answers there, so the connection
  // itself fails.
  std::string port = device->portText();
  device->stop();
  auto cams = newNvr("127.0.0.1", port, "admin", "x", false)->cameras();
  ASSERT_FALSE(cams);
  EXPECT_NE(cams.error().find("127.0.0.1"), std::string::npos) << cams.error();
  // A host that makes no URL fails the same way, from libcurl.
  auto bad = newNvr("bad host", "80", "admin", "x", false)->cameras();
  ASSERT_FALSE(bad);
  // The cause must reach the user, not the general text for finding no cameras.
  EXPECT_NE(bad.error(), "nu am gasit camere");
}

}  // namespace
}  // namespace tarnovid
