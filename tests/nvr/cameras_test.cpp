// The camera list against the simulated device: which paths are asked, in which order,
// and which error wins when neither gives a camera.
#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace tarnovid {
namespace {

constexpr const char* kProxy = "/ISAPI/ContentMgmt/InputProxy/channels";
constexpr const char* kInputs = "/ISAPI/System/Video/inputs/channels";

std::string names(const std::vector<Cam>& cams) {
  std::string s;
  for (const Cam& c : cams) s += std::to_string(c.ID) + ":" + c.Name + ";";
  return s;
}

sim::Answer raw(const std::string& body) { return sim::Answer{200, body}; }

class CamerasTest : public testing::SimTest {};

TEST_F(CamerasTest, PathsOrderAndErrors) {
  const sim::Answer notFound{404, sim::responseStatus(4, "Invalid Operation", "notSupport")};
  const std::string badId = sim::isapiDocument(
      "InputProxyChannelList", "<InputProxyChannel><id>x1</id><name>A</name></InputProxyChannel>");
  struct Case {
    const char* name;
    std::function<void(sim::DeviceConfig&)> shape;
    std::string cams;  // expected cameras, or "" when an error is expected
    std::string error;
    std::vector<std::string> asked;  // paths that reached the device, in order
  } cases[] = {
      {"three IP channels: second path never asked",
       [](auto& c) {
         c.proxyChannels = {{1, "A"}, {3, "B"}, {2, "C"}};
       },
       "1:A;3:B;2:C;",
       "",
       {kProxy, kProxy}},
      {"first 404, four video inputs at the second",
       [&](auto& c) {
         c.answers[kProxy] = notFound;
         c.videoInputs = {{1, "V1"}, {2, "V2"}, {3, "V3"}, {4, "V4"}};
       },
       "1:V1;2:V2;3:V3;4:V4;",
       "",
       {kProxy, kProxy, kInputs, kInputs}},
      {"first empty, second 404",
       [&](auto& c) {
         c.proxyChannels.clear();
         c.answers[kInputs] = notFound;
       },
       "",
       "HTTP 404",
       {kProxy, kProxy, kInputs, kInputs}},
      {"first 404, second empty",
       [&](auto& c) { c.answers[kProxy] = notFound; },
       "",
       "HTTP 404",
       {kProxy, kProxy, kInputs, kInputs}},
      {"both empty",
       [](auto& c) { c.proxyChannels.clear(); },
       "",
       "nu am gasit camere",
       {kProxy, kProxy, kInputs, kInputs}},
      {"wrong password: one path only",
       [](auto& c) { c.pass = "alta"; },
       "",
       "utilizator sau parola gresite",
       {kProxy, kProxy}},
      {"non-numeric id: the other path is tried",
       [&](auto& c) {
         c.answers[kProxy] = raw(badId);
         c.videoInputs = {{7, "Poarta"}};
       },
       "7:Poarta;",
       "",
       {kProxy, kProxy, kInputs, kInputs}},
      {"non-numeric id and nothing else: the decoder's error",
       [&](auto& c) { c.answers[kProxy] = raw(badId); },
       "",
       "XML: id nu e numar: \"x1\"",
       {kProxy, kProxy, kInputs, kInputs}},
      {"both kinds in one answer: IP channels first",
       [](auto& c) {
         c.answers[kProxy] = raw(sim::isapiDocument(
             "ChannelList",
             "<VideoInputChannel><id>1</id><name>local</name></VideoInputChannel>\n"
             "<InputProxyChannel><id>33</id><name>ip1</name></InputProxyChannel>\n"
             "<VideoInputChannel><id>2</id><name>local2</name></VideoInputChannel>\n"
             "<InputProxyChannel><id>34</id><name>ip2</name></InputProxyChannel>\n"));
       },
       "33:ip1;34:ip2;1:local;2:local2;",
       "",
       {kProxy, kProxy}},
      {"names kept as sent",
       [](auto& c) {
         c.proxyChannels = {{1, " Curte <spate> & poarta "}, {2, "Șură nouă"}, {2, "Șură nouă"}};
       },
       "1: Curte <spate> & poarta ;2:Șură nouă;2:Șură nouă;",
       "",
       {kProxy, kProxy}},
      {"empty id gives 0",
       [](auto& c) {
         c.answers[kProxy] = raw(sim::isapiDocument(
             "InputProxyChannelList",
             "<InputProxyChannel><id> </id><name>N</name><extra><id>9</id></extra>"
             "</InputProxyChannel>"));
       },
       "0:N;",
       "",
       {kProxy, kProxy}},
  };
  startDevice();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device->configure([&](sim::DeviceConfig& cfg) {
      cfg = sim::DeviceConfig{};
      c.shape(cfg);
    });
    device->clearLog();
    auto cams = connect(sim::DeviceConfig{}.pass)->Cameras();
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

TEST_F(CamerasTest, UnreachableDeviceGivesTheClientsError) {
  startDevice();
  std::string port = device->portText();
  device->stop();
  auto cams = NewNvr("127.0.0.1", port, "admin", "x", false)->Cameras();
  ASSERT_FALSE(cams);
  EXPECT_NE(cams.error().find("127.0.0.1"), std::string::npos) << cams.error();
  // A host that makes no URL fails the same way, from libcurl.
  auto bad = NewNvr("bad host", "80", "admin", "x", false)->Cameras();
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error(), "nu am gasit camere");
}

}  // namespace
}  // namespace tarnovid
