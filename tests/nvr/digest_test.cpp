// Digest authentication: the header text against published vectors, the challenge
// parameters, and whole exchanges against the simulated device, which checks every
// Authorization it receives with its own implementation.
#include "nvr/digest.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "sim_fixture.h"

namespace tarnovid {
namespace {

using testing::SimTest;

TEST(DigestHeader, MatchesTheRfc7616Examples) {
  struct Case {
    const char* algorithm;
    const char* response;
  } cases[] = {
      {"MD5", "8ca523f5e9506fed4657c9700eebdbec"},
      {"SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
  };
  for (const Case& c : cases) {
    digest::Challenge ch{"http-auth@example.org", "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v",
                         "auth, auth-int", c.algorithm,
                         "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS"};
    std::string h =
        digest::authorization(ch, "Mufasa", "Circle of Life", "GET", "/dir/index.html", "00000001",
                              "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ");
    EXPECT_EQ(h, std::string("Digest username=\"Mufasa\", realm=\"http-auth@example.org\", "
                             "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
                             "uri=\"/dir/index.html\", algorithm=") +
                     c.algorithm +
                     ", qop=auth, nc=00000001, "
                     "cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\", response=\"" +
                     c.response + "\", opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"")
        << c.algorithm;
  }
}

TEST(DigestHeader, WithoutQopOrOpaque) {
  // RFC 2069 form: response = H(HA1:nonce:HA2); the algorithm defaults to MD5.
  digest::Challenge ch{"r", "n", "", "", ""};
  std::string ha1 = digest::hsum("MD5", "u:r:p");
  std::string ha2 = digest::hsum("MD5", "GET:/x");
  EXPECT_EQ(digest::authorization(ch, "u", "p", "GET", "/x", "", ""),
            "Digest username=\"u\", realm=\"r\", nonce=\"n\", uri=\"/x\", algorithm=MD5, "
            "response=\"" +
                digest::hsum("MD5", ha1 + ":n:" + ha2) + "\"");
}

TEST(DigestHash, ChoosesByName) {
  const std::string md5Empty = "d41d8cd98f00b204e9800998ecf8427e";
  const std::string shaEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  struct Case {
    const char* name;
    const std::string& expected;
  } cases[] = {{"MD5", md5Empty},         {"", md5Empty},        {"MD5-sess", md5Empty},
               {"SHA-512-256", md5Empty}, {"SHA-256", shaEmpty}, {"sha-256", shaEmpty},
               {"SHA-256-sess", shaEmpty}};
  for (const Case& c : cases) EXPECT_EQ(digest::hsum(c.name, ""), c.expected) << c.name;
}

TEST(DigestChallenge, PicksTheLastDigestLineAndReadsItsParameters) {
  std::vector<std::pair<std::string, std::string>> headers = {
      {"WWW-Authenticate", "Basic realm=\"b\""},
      {"www-authenticate", "Digest realm=\"first\", nonce=\"1\""},
      {"Content-Type", "Digest realm=\"not a challenge\""},
      {"WWW-AUTHENTICATE",
       "DIGEST Realm=\"second\", NONCE=abc, qop=\"\", opaque=\"\", "
       "algorithm=SHA-256,nonce=\"later\", stale=FALSE"},
      {"WWW-Authenticate", "Basic realm=\"x\", Digest realm=\"one line\""},
  };
  auto picked = digest::pickChallenge(headers);
  ASSERT_TRUE(picked);
  digest::Challenge c = digest::parseChallenge(*picked);
  EXPECT_EQ(c.realm, "second");
  EXPECT_EQ(c.nonce, "later");  // a later parameter replaces an earlier one
  EXPECT_EQ(c.algorithm, "SHA-256");
  EXPECT_EQ(c.qop, "");
  EXPECT_FALSE(digest::usesQop(c));
  EXPECT_FALSE(digest::pickChallenge({{"WWW-Authenticate", "Basic realm=\"x\", Digest a=b"}}));
  EXPECT_EQ(digest::formatCount(1), "00000001");
  EXPECT_EQ(digest::formatCount(0x1abcdef12), "1abcdef12");
  EXPECT_TRUE(RE2::FullMatch(digest::clientNonce(), "[0-9a-f]{16}"));
}

TEST(DigestChallenge, QuotedAndUnquotedValues) {
  struct Case {
    const char* text;
    const char* opaque;
  } cases[] = {
      {"Digest opaque=\"a b,c\"", "a b,c"},       // quoted: commas and spaces belong to it
      {"Digest opaque=\"\", realm=x", ""},        // quoted and empty
      {"Digest opaque=a\"b, realm=x", "a\"b"},    // unquoted: up to the comma
      {"Digest opaque=\"abc, realm=x", "\"abc"},  // a quote never closed: unquoted
      {"Digest opaque=, realm=x", ""},
      {"Digest opaque=\"q\", opaque=x", "x"},  // the later one, read on its own terms
      {"Digest opaque=\"caf\xe9 \xff\", realm=x", "caf\xe9 \xff"},  // bytes that are no UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(digest::parseChallenge(c.text).opaque, c.opaque) << c.text;
}

// One challenge shape of a device and what the client must send for it.
struct Exchange {
  const char* name;
  std::function<void(sim::DeviceConfig&)> shape;
  std::string error;   // expected error of getXML, "" for success
  std::string header;  // RE2 pattern of the Authorization after the common start
  std::int64_t nc;     // the record's count afterwards
};

const std::string kUser = R"re(Digest username="admin", realm="IP Camera\(K1234\)", )re"
                          R"re(nonce="[0-9a-f]{32}", uri="/ISAPI/System/time", )re";

class DigestExchange : public SimTest {};

TEST_F(DigestExchange, AnswersEveryChallengeShapeTheWayTheDeviceChecks) {
  const std::string md5 = "response=\"[0-9a-f]{32}\"";
  const std::string qopPart = "qop=auth, nc=00000001, cnonce=\"[0-9a-f]{16}\", ";
  const std::string opaque = ", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
  const std::string noDigest = "autentificare neacceptata (nu e Digest)";
  auto none = [](sim::DeviceConfig&) {};
  std::vector<Exchange> cases = {
      {"md5 with qop and opaque", none, "", "algorithm=MD5, " + qopPart + md5 + opaque, 1},
      {"basic line before the digest line", [](auto& c) { c.digest.basicLineFirst = true; }, "",
       "algorithm=MD5, " + qopPart + md5 + opaque, 1},
      {"two digest lines: the second", [](auto& c) { c.digest.decoyDigestFirst = true; }, "",
       "algorithm=MD5, " + qopPart + md5 + opaque, 1},
      {"qop auth,auth-int", [](auto& c) { c.digest.qop = "auth,auth-int"; }, "",
       "algorithm=MD5, " + qopPart + md5 + opaque, 1},
      {"no qop", [](auto& c) { c.digest.qop = ""; }, "", "algorithm=MD5, " + md5 + opaque, 0},
      {"sha-256 in mixed case", [](auto& c) { c.digest.algorithm = "Sha-256"; }, "",
       "algorithm=Sha-256, " + qopPart + "response=\"[0-9a-f]{64}\"" + opaque, 1},
      {"no algorithm", [](auto& c) { c.digest.algorithm = ""; }, "",
       "algorithm=MD5, " + qopPart + md5 + opaque, 1},
      {"empty opaque", [](auto& c) { c.digest.opaque = ""; }, "", "algorithm=MD5, " + qopPart + md5,
       1},
      {"no opaque", [](auto& c) { c.digest.opaque.reset(); }, "", "algorithm=MD5, " + qopPart + md5,
       1},
      {"basic and digest on one line", [](auto& c) { c.digest.basicSameLine = true; }, noDigest, "",
       0},
      {"basic only", [](auto& c) { c.auth = sim::Auth::Basic; }, noDigest, "", 0},
      {"401 without a challenge", [](auto& c) { c.auth = sim::Auth::NoChallenge; }, noDigest, "",
       0},
  };
  startDevice();
  for (const Exchange& ex : cases) {
    SCOPED_TRACE(ex.name);
    device->reshape(ex.shape);
    auto nvr = connect();
    auto doc = nvr->getXML("/ISAPI/System/time");
    if (!ex.error.empty()) {
      ASSERT_FALSE(doc);
      EXPECT_EQ(doc.error(), ex.error);
      EXPECT_EQ(device->log().size(), 1u);
    } else {
      ASSERT_TRUE(doc) << doc.error();
      auto log = device->log();
      ASSERT_EQ(log.size(), 2u);
      EXPECT_FALSE(log[0].hasHeader("Authorization"));
      std::string sent = log[1].header("Authorization");
      EXPECT_TRUE(RE2::FullMatch(sent, kUser + ex.header)) << sent;
    }
    EXPECT_EQ(nvr->TEST_nonceCount(), ex.nc);
  }
}

// The record answers the last challenge again with a rising count, one exchange a
// request, as long as the recorder takes it; one that refuses the first reuse is asked
// afresh every time from then on, one whose nonce expires only gets a new challenge.
TEST_F(DigestExchange, OneExchangePerRequestWhereTheRecorderAllows) {
  struct Case {
    const char* name;
    std::function<void(sim::DeviceConfig&)> shape;
    std::vector<int> exchanges;  // per request of five
  } cases[] = {
      {"the challenge kept", [](auto&) {}, {2, 1, 1, 1, 1}},
      {"qop auth,auth-int", [](auto& c) { c.digest.qop = "auth,auth-int"; }, {2, 1, 1, 1, 1}},
      {"no qop", [](auto& c) { c.digest.qop = ""; }, {2, 1, 1, 1, 1}},
      {"a fresh challenge each time (401 stale)",
       [](auto& c) { c.digest.nonceUses = 1; },
       {2, 2, 2, 2, 2}},
      {"a fresh challenge each time (403)",
       [](auto& c) {
         c.digest.nonceUses = 1;
         c.digest.usedUpIs403 = true;
       },
       {2, 3, 2, 2, 2}},
      {"a nonce that expires after three requests",
       [](auto& c) { c.digest.nonceUses = 3; },
       {2, 1, 1, 2, 1}},
  };
  startDevice();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device->reshape(c.shape);
    auto nvr = connect();
    std::vector<int> exchanges;
    for (int i = 0; i < 5; ++i) {
      const std::size_t before = device->log().size();
      ASSERT_TRUE(nvr->getXML("/ISAPI/System/time"));
      exchanges.push_back(static_cast<int>(device->log().size() - before));
    }
    EXPECT_EQ(exchanges, c.exchanges);
    // Counts rise from one authorisation to the next, whatever the nonce.
    std::vector<std::string> counts;
    for (const auto& r : device->log()) {
      std::string nc;
      if (RE2::PartialMatch(r.header("Authorization"), ", nc=([0-9a-f]+),", &nc))
        counts.push_back(nc);
    }
    for (std::size_t i = 0; i < counts.size(); ++i)
      EXPECT_EQ(counts[i], digest::formatCount(static_cast<long long>(i) + 1));
  }
}

// A wrong password is never kept: every request is asked again, and refused.
TEST_F(DigestExchange, ARefusedAnswerIsNotKept) {
  startDevice();
  auto nvr = connect("gresita");
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(nvr->getXML("/ISAPI/System/time"));
  EXPECT_EQ(device->log().size(), 4u);
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(device->log()[i].hasHeader("Authorization"), i % 2 == 1) << i;
}

TEST_F(DigestExchange, PostIsSentAgainWholeWithItsContentType) {
  startDevice();
  const std::string body =
      "<?xml version=\"1.0\"?>\n<probe>" + std::string(100000, 'x') + "</probe>";
  auto r = connect()->request("POST", "/ISAPI/Probe", body);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)->status, 404);  // past the login: the device does not know the path
  auto log = device->log();
  ASSERT_EQ(log.size(), 2u);
  for (const auto& req : log) {
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.body, body);
    EXPECT_EQ(req.header("Content-Type"), "application/xml");
  }
  EXPECT_TRUE(RE2::PartialMatch(log[1].header("Authorization"), "uri=\"/ISAPI/Probe\""));
}

TEST_F(DigestExchange, DigestUriIsTheRequestTargetWithItsQuery) {
  startDevice();
  // The device hashes the raw target, escapes included: only the same uri passes.
  auto r = connect()->request("GET", "/ISAPI/System/time?format=xml&x=%41", std::nullopt);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)->status, 200);
  EXPECT_EQ(device->log().back().target, "/ISAPI/System/time?format=xml&x=%41");
  auto target = http::requestTarget("http://h:1/a/../b%20c?q=%41&r#frag");
  ASSERT_TRUE(target);
  EXPECT_EQ(*target, "/a/../b%20c?q=%41&r");
}

TEST_F(DigestExchange, WrongPasswordIsTwoRequestsAndOneError) {
  startDevice();
  auto nvr = connect("gresita");
  auto doc = nvr->getXML("/ISAPI/System/time");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), "utilizator sau parola gresite");
  EXPECT_EQ(device->log().size(), 2u);
  // request itself hands back the second 401 as a response.
  auto r = nvr->request("GET", "/ISAPI/System/time", std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)->status, 401);
}

TEST_F(DigestExchange, DeviceWithoutLoginSeesNoAuthorization) {
  sim::DeviceConfig cfg;
  cfg.auth = sim::Auth::None;
  startDevice(cfg);
  auto nvr = connect();
  ASSERT_TRUE(nvr->getXML("/ISAPI/System/time"));
  auto log = device->log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_FALSE(log[0].hasHeader("Authorization"));
  EXPECT_EQ(nvr->TEST_nonceCount(), 0);
}

TEST_F(DigestExchange, HttpsWithTheDevicesSelfSignedCertificate) {
  sim::DeviceConfig cfg;
  cfg.https = true;
  startDevice(cfg);
  ASSERT_EQ(device->baseUrl().rfind("https://", 0), 0u);
  auto nvr = connect();
  EXPECT_EQ(nvr->base(), "https://127.0.0.1:" + device->portText());
  auto cams = nvr->cameras();
  ASSERT_TRUE(cams) << cams.error();
  EXPECT_EQ(cams->size(), 2u);
  // Plain HTTP to the TLS port fails with the client's own error.
  auto plain = newNvr("127.0.0.1", device->portText(), "admin", "x", false);
  auto r = plain->request("GET", "/ISAPI/System/time", std::nullopt);
  EXPECT_FALSE(r && (*r)->status == 200);
}

}  // namespace
}  // namespace tarnovid
