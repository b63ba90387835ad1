// The loopback server through real HTTP: the route table, the reply format, the guard,
// the progress board through a job's life, and input of any shape.
#include "app/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "app/json_out.h"
#include "app/secret.h"
#include "app/state.h"
#include "support/app_server.h"

namespace tarnovid {
namespace {

using testing::anonymousClient;
using testing::appClient;
using testing::appPort;
using testing::appSecret;

std::string hostHeader() { return "127.0.0.1:" + std::to_string(appPort()); }

// The server runs inside the test process, so a request and a direct app:: call see the same
// global state. That state outlives a test, hence the reset before each one. Tests that touch only
// pure functions or a local object use plain TEST instead.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override { app::TEST_resetState(std::chrono::steady_clock::now()); }
};

// Near misses count as unlisted too: a trailing slash or an encoded line break does not match a
// route, and the answer is the page with 200, not a 404.
TEST_F(ServerTest, UnlistedPathsServeThePageAndCountAsLife) {
  for (const char* path :
       {"/", "/favicon.ico", "/api/connect/", "/api/nothing", "/x?y=1", "/a%0Ab", "/a%0D"}) {
    for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
      // A goodbye is recorded first so that the cleared byeAt below can only be the work of this
      // request. The ping time is read after it and compared with >=, since two readings of a
      // steady clock may be equal.
      app::markBye(std::chrono::steady_clock::now());
      auto before = app::lifeView().lastPing;
      httplib::Request req;
      req.method = method;
      req.path = path;
      req.body = "{}";
      auto res = appClient()->send(req);
      ASSERT_TRUE(res) << method << " " << path;
      EXPECT_EQ(res->status, 200) << method << " " << path;
      EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8") << path;
      EXPECT_NE(res->body.find("<title>Tarnovid</title>"), std::string::npos) << path;
      auto v = app::lifeView();
      EXPECT_FALSE(v.byeAt.has_value()) << method << " " << path;
      EXPECT_GE(v.lastPing, before) << path;
    }
  }
}

TEST_F(ServerTest, RoutesIgnoreTheMethod) {
  auto res = appClient()->Get("/api/stop");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "{\"ok\":true}\n");
  EXPECT_TRUE(app::stopRequested());

  // The order matters: bye sets byeAt and the ping after it must clear it. Without the bye, the
  // last check would hold even if ping did nothing.
  res = appClient()->Get("/api/bye");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "");
  EXPECT_FALSE(res->has_header("Content-Type"));
  EXPECT_TRUE(app::lifeView().byeAt.has_value());

  res = appClient()->Put("/api/ping", "", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "{\"ok\":true}\n");
  EXPECT_FALSE(app::lifeView().byeAt.has_value());
}

// jsonOut() is called on a bare Reply, with no server involved. A string is taken as finished JSON
// and gets only a newline, so [1,2] is not quoted, while an Err becomes an object with status 400.
TEST_F(ServerTest, JsonOutFormat) {
  app::Reply ok;
  app::jsonOut(ok, std::string("[1,2]"));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "[1,2]\n");
  EXPECT_EQ(ok.contentType, "application/json");

  app::Reply bad;
  app::jsonOut(bad, Err("a <b> & \"c\""));
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "{\"error\":\"a \\u003cb\\u003e \\u0026 \\\"c\\\"\"}\n");
  EXPECT_EQ(bad.contentType, "application/json");
  EXPECT_EQ(json::parseWhole(bad.body)["error"], "a <b> & \"c\"");
}

TEST_F(ServerTest, BoardThroughAJobsLife) {
  // EXPECT is used here because ASSERT returns without a value, which a lambda returning a string
  // cannot do. A failed request yields an empty string, which then fails the comparison at the
  // caller.
  auto progress = [] {
    auto res = appClient()->Get("/api/progress");
    EXPECT_TRUE(res);
    return res ? res->body : std::string();
  };
  // An idle board has null for its log, not an empty array; the array appears with the first
  // logged line.
  EXPECT_EQ(progress(), "{\"msg\":\"Gata.\",\"percent\":0,\"running\":false,\"log\":null}\n");

  app::requestStop();  // a stop before the job must not reach it
  // The function passed in reports success and does nothing else, so the job stays running until
  // the test itself ends it. From here on the test plays the worker: it logs, updates the board
  // and finally clears the running flag.
  ASSERT_TRUE(app::beginJob([] { return Status(); }));
  EXPECT_FALSE(app::stopRequested());
  EXPECT_EQ(progress(), "{\"msg\":\"Pornesc...\",\"percent\":0,\"running\":true,\"log\":null}\n");

  // The second function would succeed as well, so the refusal comes from the job already under
  // way.
  Status second = app::beginJob([] { return Status(); });
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "o descarcare ruleaza deja");

  app::logLine("OK: <a>.mp4");
  EXPECT_EQ(progress(),
            "{\"msg\":\"Pornesc...\",\"percent\":0,\"running\":true,"
            "\"log\":[\"OK: \\u003ca\\u003e.mp4\"]}\n");
  // Together with the line logged earlier this makes 5001 entries, so index 0 is still the first
  // line and index 5000 is "linia 4999". The board must hand over the whole log at this length,
  // without dropping old lines.
  for (int i = 0; i < 5000; ++i) app::logLine("linia " + std::to_string(i));
  // The board's running field and isRunning() are separate. Setting p.running to false changes
  // what the page is told, while isRunning() stays true until clearRunning().
  app::setProg([](Progress& p) {
    p.msg = "Terminat: 1/1 descarcate in /tmp";
    p.percent = 100;
    p.running = false;
  });
  EXPECT_TRUE(app::isRunning());  // cleared only after the last board update
  app::clearRunning();

  Json board = json::parseWhole(progress());
  EXPECT_EQ(board["msg"], "Terminat: 1/1 descarcate in /tmp");
  EXPECT_EQ(board["percent"], 100);
  EXPECT_EQ(board["running"], false);
  ASSERT_EQ(board["log"].size(), 5001u);
  EXPECT_EQ(board["log"][0], "OK: <a>.mp4");
  EXPECT_EQ(board["log"][5000], "linia 4999");
}

// The error from the prepare function comes back from beginJob() unchanged, and the board still
// shows its idle text, so a refused start leaves no "Pornesc..." behind for the page to read.
TEST_F(ServerTest, RefusedPrepareChangesNothing) {
  Status s = app::beginJob([] { return Status(Err("alege folderul si inregistrarile")); });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "alege folderul si inregistrarile");
  EXPECT_FALSE(app::isRunning());
  EXPECT_EQ(app::boardSnapshot().msg, "Gata.");
}

TEST(Guard, Table) {
  const int port = 4321;
  struct Case {
    const char* name;
    const char* path;
    const char* host;
    const char* origin;  // nullptr: no Origin header
    const char* site;
    bool allowed;
  } cases[] = {
      {"page by IP", "/", "127.0.0.1:4321", nullptr, "", true},
      {"page by localhost", "/", "LocalHost:4321", nullptr, "none", true},
      {"page from a link on another site", "/", "127.0.0.1:4321", nullptr, "cross-site", true},
      {"rebinding host", "/", "evil.example:4321", nullptr, "", false},
      {"host without port", "/api/config", "127.0.0.1", nullptr, "", false},
      {"other port", "/api/config", "127.0.0.1:80", nullptr, "", false},
      {"no host", "/api/config", "", nullptr, "", false},
      {"api same origin", "/api/config", "127.0.0.1:4321", "http://127.0.0.1:4321", "same-origin",
       true},
      {"api from a tool", "/api/config", "127.0.0.1:4321", nullptr, "", true},
      {"api from another origin", "/api/quit", "127.0.0.1:4321", "http://evil.example", "", false},
      {"api from the other loopback name", "/api/quit", "127.0.0.1:4321", "http://localhost:4321",
       "", false},
      {"api null origin", "/api/download", "127.0.0.1:4321", "null", "", false},
      {"api cross-site fetch", "/api/stop", "127.0.0.1:4321", nullptr, "cross-site", false},
      {"api same-site fetch", "/api/stop", "127.0.0.1:4321", nullptr, "same-site", false},
      {"live image from another site", "/live", "127.0.0.1:4321", nullptr, "cross-site", false},
      {"live image of the page", "/live", "127.0.0.1:4321", nullptr, "same-origin", true},
  };
  for (const auto& c : cases) {
    // A missing Origin and the text "null" are different cases: the first is allowed, the second
    // is a header that was sent and matches no address, so it is refused. The optional keeps them
    // apart.
    std::optional<std::string> origin;
    if (c.origin) origin = c.origin;
    EXPECT_EQ(app::requestAllowed(c.path, c.host, origin, c.site, port), c.allowed) << c.name;
  }
}

TEST_F(ServerTest, GuardRefusesBeforeAnyHandler) {
  auto c = appClient();
  // appClient() sends the secret and the right Host, so the foreign Origin is the sole cause of
  // the 403. The untouched stop flag shows that the handler did not run.
  auto res = c->Post("/api/stop", {{"Origin", "http://evil.example"}}, "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(res->body, "{\"error\":\"cerere refuzata\"}\n");
  EXPECT_FALSE(app::stopRequested());

  app::markBye(std::chrono::steady_clock::now());
  // The page path is checked for its Host as well. Its refusal is plain text, while an API path
  // gets a JSON error.
  res = c->Get("/", {{"Host", "evil.example:" + std::to_string(appPort())}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_TRUE(app::lifeView().byeAt.has_value());  // the refused load was no sign of life

  res = c->Get("/api/progress", {{"Origin", "http://" + hostHeader()}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// The secret travels only in its header; a ticket only to a picture.
TEST_F(ServerTest, WhereARequestMayCarryTheSecret) {
  const std::string secret = appSecret();
  // A value of the right length that differs only in its last character: a secret ending in 7
  // gives one ending in a, and one ending in a gives one ending in b. A comparison that stopped
  // early would accept it. The indexing relies on a secret of 48 characters.
  const std::string other = secret.substr(0, 47) + (secret[47] == 'a' ? "b" : "a");
  // With two token headers one match is enough, even when the wrong one comes first. The refused
  // rows hold the full secret in other places, or a token header that is altered, shortened,
  // lengthened or empty.
  struct Case {
    const char* name;
    std::string target;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"header", "/api/ping", {{"X-Tarnovid-Token", secret}}, 200},
      {"header in another case", "/api/ping", {{"x-tarnovid-token", secret}}, 200},
      {"one of two headers",
       "/api/ping",
       {{"X-Tarnovid-Token", other}, {"X-Tarnovid-Token", secret}},
       200},
      {"a cookie alone",
       "/api/ping",
       {{"Cookie", "a=1; tarnovid_" + std::to_string(appPort()) + "=" + secret + "; t=" + secret}},
       403},
      {"in the address", "/api/ping?t=" + secret, {}, 403},
      {"one digit wrong", "/api/ping", {{"X-Tarnovid-Token", other}}, 403},
      {"a prefix", "/api/ping", {{"X-Tarnovid-Token", secret.substr(0, 47)}}, 403},
      {"one character more", "/api/ping", {{"X-Tarnovid-Token", secret + "a"}}, 403},
      {"empty", "/api/ping", {{"X-Tarnovid-Token", ""}}, 403},
      {"another header", "/api/ping", {{"Authorization", "Bearer " + secret}}, 403},
      {"the secret as a ticket", "/live?nvr=9&ch=1&k=" + secret, {}, 403},
  };
  // This client adds no secret of its own, so what a row lists is all the guard gets to see.
  auto c = anonymousClient();
  for (const auto& cs : cases) {
    auto res = c->Get(cs.target, cs.headers);
    ASSERT_TRUE(res) << cs.name;
    EXPECT_EQ(res->status, cs.status) << cs.name;
  }
}

TEST(Tickets, EachOpensOneRequestWithinAMinute) {
  using Clock = app::Tickets::Clock;
  using namespace std::chrono_literals;
  // The book takes the current time as an argument, so the test moves through a minute without
  // waiting. Three tickets are issued at t0: one to be used twice, one to expire, and one to show
  // that the others' fate does not touch it.
  app::Tickets book;
  const Clock::time_point t0 = Clock::now();
  auto a = book.issue(t0), b = book.issue(t0), c = book.issue(t0);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos) << *a;
  EXPECT_NE(*a, *b);
  // A part of a ticket is refused and does not use up the whole one, which still works on the next
  // line.
  EXPECT_FALSE(book.redeem(a->substr(0, 31), t0));
  EXPECT_TRUE(book.redeem(*a, t0 + 59s));
  EXPECT_FALSE(book.redeem(*a, t0 + 59s)) << "a ticket is good once";
  // The limit itself is outside: 59 seconds after issue is accepted, 60 is not.
  EXPECT_FALSE(book.redeem(*b, t0 + 60s)) << "a ticket is good for a minute";
  // The call before this one passed t0 + 60s, when this ticket had also reached its limit, yet it
  // is still redeemed at t0 + 1s. Refusing one ticket must therefore not sweep out the rest.
  EXPECT_TRUE(book.redeem(*c, t0 + 1s)) << "the others are left alone";
  EXPECT_FALSE(book.redeem("", t0));

  // Beyond the number alive at once, the oldest give way.
  auto first = book.issue(t0);
  ASSERT_TRUE(first);
  // With the first ticket this makes one more than kMaxAlive. All carry the same time t0, so the
  // one that gives way is chosen by order of issue, and its refusal below cannot be due to age.
  for (std::size_t i = 0; i < app::Tickets::kMaxAlive; ++i) ASSERT_TRUE(book.issue(t0));
  EXPECT_FALSE(book.redeem(*first, t0));
}

TEST_F(ServerTest, ATicketLetsOnePictureInAndNothingElse) {
  auto ticket = [] {
    auto res = appClient()->Post("/api/ticket", "{}", "application/json");
    EXPECT_TRUE(res);
    if (!res) return std::string();
    EXPECT_EQ(res->status, 200);
    Json v = json::parseWhole(res->body);
    EXPECT_EQ(v.size(), 1u) << res->body;
    return v.value("ticket", std::string());
  };
  auto c = anonymousClient();
  const std::string k = ticket();
  ASSERT_EQ(k.size(), 32u);
  // Past the guard, so the picture's own refusal (slot 9 does not exist).
  auto res = c->Get("/live?nvr=9&ch=1&k=" + k);
  // Status 400 with the picture handler's own text proves that the guard let the request through;
  // a refusal by the guard would be 403. The ticket is spent even though no picture came of it, as
  // the repeat shows.
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(res->body, "NVR neconectat\n");
  res = c->Get("/live?nvr=9&ch=1&k=" + k);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403) << "used twice";

  for (const std::string target : {"/api/config", "/api/ticket", "/api/stop"}) {
    // Each target gets a fresh ticket, so the 403 is due to the path and not to an earlier use.
    res = c->Post(target + "?k=" + ticket(), "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << target;
  }
  EXPECT_FALSE(app::stopRequested());
}

// What any other program or user of the machine can send: the right Host, everything but
// the secret. Nothing may reach a handler.
TEST_F(ServerTest, RequestsWithoutTheSecretAreRefused) {
  const std::string wrong(48, '0');
  const httplib::Headers attempts[] = {
      {},
      {{"X-Tarnovid-Token", wrong}},
      {{"Cookie", "tarnovid_" + std::to_string(appPort()) + "=" + appSecret()}},
      {{"Cookie", "t=" + appSecret()}},
      {{"Authorization", "Bearer " + appSecret()}},
  };
  auto c = anonymousClient();
  for (const auto& headers : attempts) {
    for (const char* path : {"/api/config", "/api/stop", "/api/bye", "/api/ping?token=x"}) {
      // The mark is set before the request because a ping that reached its handler would clear it;
      // without it the final check on byeAt would have nothing to find.
      app::markBye(std::chrono::steady_clock::now());
      // The body holds the real secret, which must not count either: the guard decides from the
      // headers.
      auto res = c->Post(path, headers, "{\"t\":\"" + appSecret() + "\"}", "application/json");
      ASSERT_TRUE(res) << path;
      EXPECT_EQ(res->status, 403) << path;
      EXPECT_EQ(res->body, "{\"error\":\"cerere refuzata\"}\n") << path;
    }
    // The picture path is refused in plain text, not JSON, and an unknown t parameter changes
    // nothing.
    auto res = c->Get("/live?nvr=0&ch=1&t=" + wrong, headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    EXPECT_EQ(res->body, "cerere refuzata\n");
  }
  EXPECT_FALSE(app::stopRequested());
  EXPECT_TRUE(app::lifeView().byeAt.has_value());  // neither the ping nor the bye ran
}

TEST_F(ServerTest, ThePageNeedsNoSecretAndHoldsNone) {
  auto c = anonymousClient();
  auto res = c->Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("<title>Tarnovid</title>"), std::string::npos);
  // Since the page is given to a client that proved nothing, its text must not contain the secret,
  // and no cookie may carry it.
  EXPECT_EQ(res->body.find(appSecret()), std::string::npos);
  EXPECT_FALSE(res->has_header("Set-Cookie"));

  res = c->Get("/?t=" + std::string(48, '0'));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_FALSE(res->has_header("Set-Cookie"));
}

// Writes raw bytes to the server and reads whatever comes back.
std::string rawExchange(const std::string& bytes) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(appPort()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return "";
  }
  // A server that neither answers nor closes would block the read forever; after five seconds of
  // silence read() fails and the loop ends with what has arrived.
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)!write(fd, bytes.data(), bytes.size());
  // Closing the sending side tells the server that no more bytes will come. A request that
  // promises five bytes of body and brings the four of {"Id then ends there, instead of leaving
  // the server waiting for the fifth.
  shutdown(fd, SHUT_WR);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return out;
}

TEST_F(ServerTest, MalformedInputNeverBringsTheServerDown) {
  const std::string host = "Host: " + hostHeader() + "\r\n";
  // These cover an empty connection, overlong lines and headers, a body shorter than promised, a
  // negative length and a bad chunk size. The last is built with an explicit length because a
  // plain C string would end at its zero byte.
  const std::string cases[] = {
      "",
      "\r\n\r\n",
      "GARBAGE\r\n\r\n",
      std::string(100000, 'A'),
      "GET /" + std::string(20000, 'x') + " HTTP/1.1\r\n" + host + "\r\n",
      "GET / HTTP/1.1\r\n" + host + "X: " + std::string(50000, 'y') + "\r\n\r\n",
      "POST /api/connect HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\n{\"Id",
      "POST /api/connect HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n",
      "POST /api/stop HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
      std::string("GET /\0\xff HTTP/1.1\r\n", 19) + host + "\r\n",
  };
  for (const auto& c : cases) (void)rawExchange(c);
  // This body is 3,145,728 opening braces with none closed, sent with the secret so that the guard
  // does not turn it away first.
  auto res = appClient()->Post("/api/connect", std::string(3 << 20, '{'), "application/json");
  // What the earlier requests were answered is not checked; the test holds if the server still
  // serves an ordinary one afterwards.
  auto ok = appClient()->Get("/api/progress");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
}

// Every answer, the refusals and the library's own included, forbids caching, framing
// and referrers.
TEST_F(ServerTest, EveryAnswerForbidsCachingFramingAndReferrers) {
  const std::string host = "Host: " + hostHeader() + "\r\n";
  const std::string token = "X-Tarnovid-Token: " + appSecret() + "\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
  } cases[] = {
      {"page", "GET / HTTP/1.1\r\n" + host + "\r\n", 200},
      {"API", "GET /api/progress HTTP/1.1\r\n" + host + token + "\r\n", 200},
      {"no body at all", "GET /api/bye HTTP/1.1\r\n" + host + token + "\r\n", 200},
      {"refused", "GET /api/progress HTTP/1.1\r\n" + host + "\r\n", 403},
      {"picture refused by its handler", "GET /live HTTP/1.1\r\n" + host + token + "\r\n", 400},
      {"too large",
       "POST /api/stop HTTP/1.1\r\n" + host + token + "Content-Length: 99999999\r\n\r\n", 413},
      {"malformed", "GET / HTTP/1.1\r\n" + host + "X: " + std::string(50000, 'y') + "\r\n\r\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = rawExchange(c.request);
    // Adding 2 keeps the line break after the last header, so each header can be searched for as a
    // full line between two breaks. If the answer has no blank line, npos + 2 wraps to 1 and the
    // head is at most one character.
    const std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2);
    // Status 0 in a row leaves the code open. Otherwise the head must begin with the status line,
    // since rfind() from position 0 matches only there.
    if (c.status)
      EXPECT_EQ(head.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << head;
    // A malformed request may be dropped without a reply. In the other rows an empty head has
    // already failed the status check.
    if (head.empty()) continue;
    // The policy is looked for in two pieces, its name and its ending, because what stands between
    // them may differ from answer to answer.
    for (const char* h :
         {"\r\nCache-Control: no-store\r\n", "\r\nReferrer-Policy: no-referrer\r\n",
          "\r\nX-Frame-Options: DENY\r\n", "\r\nX-Content-Type-Options: nosniff\r\n",
          "\r\nContent-Security-Policy: ", "frame-ancestors 'none'\r\n"})
      EXPECT_NE(head.find(h), std::string::npos) << h << " in " << head;
    EXPECT_EQ(head.find("Set-Cookie"), std::string::npos) << head;
  }
}

// An empty policy gives the rule alone, with no leading separator, and another policy gets it
// appended after "; ". A policy that already names frame-ancestors is returned as it is, so its
// own choice stands.
TEST(Headers, TheFramingRuleJoinsAPolicyOfTheAnswer) {
  EXPECT_EQ(app::withFrameRule(""), "frame-ancestors 'none'");
  EXPECT_EQ(app::withFrameRule("default-src 'self'"), "default-src 'self'; frame-ancestors 'none'");
  EXPECT_EQ(app::withFrameRule("default-src 'self'; frame-ancestors 'self'"),
            "default-src 'self'; frame-ancestors 'self'");
}

// An offer to take compressed answers changes nothing but the header.
TEST_F(ServerTest, AnswersAreNeverCompressed) {
  // Many similar lines make a long, repetitive body, the kind a compressing server would shrink.
  for (int i = 0; i < 2000; ++i) app::logLine("linia " + std::to_string(i) + " de acelasi fel");
  auto plain = appClient()->Get("/api/progress");
  ASSERT_TRUE(plain);
  for (const char* offer : {"br", "gzip", "gzip, deflate, br", "*"}) {
    // The exchange is raw because an HTTP client may unpack a body before the test sees it.
    const std::string answer =
        rawExchange("GET /api/progress HTTP/1.1\r\nHost: " + hostHeader() +
                    "\r\nX-Tarnovid-Token: " + appSecret() + "\r\nAccept-Encoding: " + offer +
                    "\r\nConnection: close\r\n\r\n");
    const std::size_t end = answer.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << offer;
    EXPECT_EQ(answer.substr(0, end).find("Content-Encoding"), std::string::npos) << offer;
    // The body starts after the four bytes of the blank line and must equal the plain answer byte
    // for byte, which also rules out chunk sizes mixed into it.
    EXPECT_EQ(answer.substr(end + 4), plain->body) << offer;
  }
  for (const char* page : {"/", "/x.js"}) {
    auto res = anonymousClient()->Get(page, {{"Accept-Encoding", "br, gzip"}});
    ASSERT_TRUE(res);
    EXPECT_FALSE(res->has_header("Content-Encoding")) << page;
  }
}

TEST_F(ServerTest, SlotsOutOfRangeAreEmpty) {
  // The values lie just below the range, just past its end, and far beyond it. 1LL << 40 has all
  // its low 32 bits zero, so an index cut to 32 bits would turn into the valid slot 0.
  for (std::int64_t i : {-1LL, 4LL, 1LL << 40}) {
    auto s = app::slot(i);
    EXPECT_EQ(s.nvr, nullptr);
    EXPECT_TRUE(s.cams.empty());
  }
}

}  // namespace
}  // namespace tarnovid
