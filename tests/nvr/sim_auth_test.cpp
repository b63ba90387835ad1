// The simulated device's own login check: the client's Digest tests are only as good as
// the device's refusal of headers that a real recorder would refuse.
#include <gtest/gtest.h>

#include "nvr/digest.h"
#include "sim_fixture.h"

namespace tarnovid {
namespace {

// Sends hand-made Authorization headers to the simulated device and checks which ones it accepts.
// challenge() draws a 401 and reads it with the client's own parser, a test builds a header from
// the result, and get() sends it and returns the status. The path and method in get() are fixed,
// so a header computed for anything else must fail.
class SimAuthTest : public testing::SimTest {
 protected:
  // A fresh challenge from the device, read by the client's parser.
  digest::Challenge challenge(httplib::Client& http) {
    auto res = http.Get("/ISAPI/System/time");
    EXPECT_TRUE(res);
    EXPECT_EQ(res->status, 401);
    // The headers are copied into a list of name and value pairs, the shape handed to
    // pickChallenge.
    std::vector<std::pair<std::string, std::string>> h(res->headers.begin(), res->headers.end());
    return digest::parseChallenge(digest::pickChallenge(h).value_or(""));
  }
  int get(httplib::Client& http, const std::string& authorization) {
    auto res = http.Get("/ISAPI/System/time", {{"Authorization", authorization}});
    // -1 matches no expected status, so a failed connection cannot pass for a refusal.
    return res ? res->status : -1;
  }
};

TEST_F(SimAuthTest, RefusesWhatARecorderWouldRefuse) {
  startDevice();
  httplib::Client http("127.0.0.1", device->port());
  // Taken from the default configuration, so the test follows the device's password.
  const std::string user = "admin", pass = sim::DeviceConfig{}.pass;
  struct Case {
    const char* name;
    // The challenge is passed by value, so a case can change its nonce, qop or opaque without
    // touching another case.
    std::function<std::string(digest::Challenge)> header;
    int status;
  } cases[] = {
      {"valid",
       [&](digest::Challenge c) {
         // The baseline: the refused Digest cases each depart from this header in one respect, so
         // their 401 can be put down to that.
         return digest::authorization(c, user, pass, "GET", "/ISAPI/System/time", "00000001", "ab");
       },
       200},
      {"another uri",
       [&](digest::Challenge c) {
         return digest::authorization(c, user, pass, "GET", "/ISAPI/Other", "00000001", "ab");
       },
       401},
      {"another method",
       [&](digest::Challenge c) {
         return digest::authorization(c, user, pass, "POST", "/ISAPI/System/time", "00000001",
                                      "ab");
       },
       401},
      {"unknown nonce",
       [&](digest::Challenge c) {
         c.nonce = "0123456789abcdef0123456789abcdef";
         return digest::authorization(c, user, pass, "GET", "/ISAPI/System/time", "00000001", "ab");
       },
       401},
      {"no qop although offered",
       [&](digest::Challenge c) {
         // Without a qop the header has no use for a count or client nonce, so both are left
         // empty.
         c.qop = "";
         return digest::authorization(c, user, pass, "GET", "/ISAPI/System/time", "", "");
       },
       401},
      {"empty cnonce",
       [&](digest::Challenge c) {
         return digest::authorization(c, user, pass, "GET", "/ISAPI/System/time", "00000001", "");
       },
       401},
      {"malformed nc",
       [&](digest::Challenge c) {
         // The count has to be eight hexadecimal digits; "1" has the right value but the wrong
         // form.
         return digest::authorization(c, user, pass, "GET", "/ISAPI/System/time", "1", "ab");
       },
       401},
      {"opaque not echoed",
       [&](digest::Challenge c) {
         c.opaque = "";
         return digest::authorization(c, user, pass, "GET", "/ISAPI/System/time", "00000001", "ab");
       },
       401},
      {"basic credentials", [](digest::Challenge) { return "Basic YWRtaW46UGFyb2xhLjEyMw=="; },
       401},
  };
  for (const Case& c : cases) {
    // Each case draws its own challenge. On a shared nonce the repeated count 00000001 would be
    // refused as a replay, whatever the case meant to test.
    EXPECT_EQ(get(http, c.header(challenge(http))), c.status) << c.name;
  }
  // The same count on the same nonce is a replay.
  digest::Challenge c = challenge(http);
  // Starting at 5 shows that the first count need not be 1. The same header is then refused, and 6
  // is accepted, so a refused replay does not use up the nonce.
  std::string h =
      digest::authorization(c, user, pass, "GET", "/ISAPI/System/time", "00000005", "cd");
  EXPECT_EQ(get(http, h), 200);
  EXPECT_EQ(get(http, h), 401) << "replay";
  h = digest::authorization(c, user, pass, "GET", "/ISAPI/System/time", "00000006", "cd");
  EXPECT_EQ(get(http, h), 200) << "a rising count on the same nonce";
}

TEST_F(SimAuthTest, BasicOnlyDevice) {
  sim::DeviceConfig cfg;
  cfg.auth = sim::Auth::Basic;
  startDevice(cfg);
  httplib::Client http("127.0.0.1", device->port());
  EXPECT_EQ(get(http, "Basic YWRtaW46UGFyb2xhLjEyMw=="), 200);  // admin:Parola.123
  EXPECT_EQ(get(http, "Basic YWRtaW46eA=="), 401);
  // Without credentials the device must offer Basic and its realm, not a Digest challenge.
  auto res = http.Get("/ISAPI/System/time");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("WWW-Authenticate"), "Basic realm=\"IP Camera(K1234)\"");
}

}  // namespace
}  // namespace tarnovid
