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

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override { app::TEST_resetState(std::chrono::steady_clock::now()); }
};

TEST_F(ServerTest, UnlistedPathsServeThePageAndCountAsLife) {
  for (const char* path :
       {"/", "/favicon.ico", "/api/connect/", "/api/nothing", "/x?y=1", "/a%0Ab", "/a%0D"}) {
    for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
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

TEST_F(ServerTest, JsonOutFormat) {
  httplib::Response ok;
  app::jsonOut(ok, std::string("[1,2]"));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "[1,2]\n");
  EXPECT_EQ(ok.get_header_value("Content-Type"), "application/json");

  httplib::Response bad;
  app::jsonOut(bad, Err("a <b> & \"c\""));
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "{\"error\":\"a \\u003cb\\u003e \\u0026 \\\"c\\\"\"}\n");
  EXPECT_EQ(bad.get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(json::parseWhole(bad.body)["error"], "a <b> & \"c\"");
}

TEST_F(ServerTest, BoardThroughAJobsLife) {
  auto progress = [] {
    auto res = appClient()->Get("/api/progress");
    EXPECT_TRUE(res);
    return res ? res->body : std::string();
  };
  EXPECT_EQ(progress(), "{\"msg\":\"Gata.\",\"percent\":0,\"running\":false,\"log\":null}\n");

  app::requestStop();  // a stop before the job must not reach it
  ASSERT_TRUE(app::beginJob([] { return Status(); }));
  EXPECT_FALSE(app::stopRequested());
  EXPECT_EQ(progress(), "{\"msg\":\"Pornesc...\",\"percent\":0,\"running\":true,\"log\":null}\n");

  Status second = app::beginJob([] { return Status(); });
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "o descarcare ruleaza deja");

  app::logLine("OK: <a>.mp4");
  EXPECT_EQ(progress(),
            "{\"msg\":\"Pornesc...\",\"percent\":0,\"running\":true,"
            "\"log\":[\"OK: \\u003ca\\u003e.mp4\"]}\n");
  for (int i = 0; i < 5000; ++i) app::logLine("linia " + std::to_string(i));
  app::setProg([](Progress& p) {
    p.Msg = "Terminat: 1/1 descarcate in /tmp";
    p.Percent = 100;
    p.Running = false;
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

TEST_F(ServerTest, RefusedPrepareChangesNothing) {
  Status s = app::beginJob([] { return Status(Err("alege folderul si inregistrarile")); });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "alege folderul si inregistrarile");
  EXPECT_FALSE(app::isRunning());
  EXPECT_EQ(app::boardSnapshot().Msg, "Gata.");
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
    std::optional<std::string> origin;
    if (c.origin) origin = c.origin;
    EXPECT_EQ(app::requestAllowed(c.path, c.host, origin, c.site, port), c.allowed) << c.name;
  }
}

TEST_F(ServerTest, GuardRefusesBeforeAnyHandler) {
  auto c = appClient();
  auto res = c->Post("/api/stop", {{"Origin", "http://evil.example"}}, "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(res->body, "{\"error\":\"cerere refuzata\"}\n");
  EXPECT_FALSE(app::stopRequested());

  app::markBye(std::chrono::steady_clock::now());
  res = c->Get("/", {{"Host", "evil.example:" + std::to_string(appPort())}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_TRUE(app::lifeView().byeAt.has_value());  // the refused load was no sign of life

  res = c->Get("/api/progress", {{"Origin", "http://" + hostHeader()}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST(Secret, WhereARequestMayCarryIt) {
  const int port = 4321;
  const std::string secret(48, 'a');
  const std::string other = std::string(47, 'a') + "b";
  struct Case {
    const char* name;
    httplib::Params query;
    httplib::Headers headers;
    bool carries;
  } cases[] = {
      {"query t", {{"t", secret}}, {}, true},
      {"header", {}, {{"X-Tarnovid-Token", secret}}, true},
      {"header in another case", {}, {{"x-tarnovid-token", secret}}, true},
      {"cookie among others", {}, {{"Cookie", "a=1; tarnovid_4321=" + secret + "; b=2"}}, true},
      {"live picture: time stamp in t, secret in the cookie",
       {{"t", "1712345678901"}},
       {{"Cookie", "tarnovid_4321=" + secret}},
       true},
      {"nothing", {}, {}, false},
      {"one digit wrong", {{"t", other}}, {{"X-Tarnovid-Token", other}}, false},
      {"a prefix", {{"t", secret.substr(0, 47)}}, {}, false},
      {"one character more", {}, {{"X-Tarnovid-Token", secret + "a"}}, false},
      {"empty", {{"t", ""}}, {{"X-Tarnovid-Token", ""}, {"Cookie", "tarnovid_4321="}}, false},
      {"forged cookie", {}, {{"Cookie", "tarnovid_4321=" + other}}, false},
      {"cookie of a run on another port", {}, {{"Cookie", "tarnovid_4322=" + secret}}, false},
      {"cookie named t", {}, {{"Cookie", "t=" + secret}}, false},
      {"another query name", {{"token", secret}}, {}, false},
      {"another header", {}, {{"Authorization", "Bearer " + secret}}, false},
  };
  for (const auto& c : cases) {
    httplib::Request req;
    req.params = c.query;
    req.headers = c.headers;
    EXPECT_EQ(app::carriesSecret(req, secret, port), c.carries) << c.name;
  }
  EXPECT_EQ(app::secretCookie(secret, port),
            "tarnovid_4321=" + secret + "; Path=/; HttpOnly; SameSite=Strict");
}

// What any other program or user of the machine can send: the right Host, everything but
// the secret. Nothing may reach a handler.
TEST_F(ServerTest, RequestsWithoutTheSecretAreRefused) {
  const std::string wrong(48, '0');
  const httplib::Headers attempts[] = {
      {},
      {{"X-Tarnovid-Token", wrong}},
      {{"Cookie", app::cookieName(appPort()) + "=" + wrong}},
      {{"Cookie", "t=" + appSecret()}},
      {{"Authorization", "Bearer " + appSecret()}},
  };
  auto c = anonymousClient();
  for (const auto& headers : attempts) {
    for (const char* path : {"/api/config", "/api/stop", "/api/bye", "/api/ping?token=x"}) {
      app::markBye(std::chrono::steady_clock::now());
      auto res = c->Post(path, headers, "{\"t\":\"" + appSecret() + "\"}", "application/json");
      ASSERT_TRUE(res) << path;
      EXPECT_EQ(res->status, 403) << path;
      EXPECT_EQ(res->body, "{\"error\":\"cerere refuzata\"}\n") << path;
    }
    auto res = c->Get("/live?nvr=0&ch=1&t=" + wrong, headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    EXPECT_EQ(res->body, "cerere refuzata\n");
  }
  EXPECT_FALSE(app::stopRequested());
  EXPECT_TRUE(app::lifeView().byeAt.has_value());  // neither the ping nor the bye ran
}

TEST_F(ServerTest, APageLoadWithTheSecretSetsTheCookie) {
  auto c = anonymousClient();
  app::markBye(std::chrono::steady_clock::now());
  auto res = c->Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_NE(res->body.find("Deschid http://127.0.0.1:" + std::to_string(appPort()) + "/?t="),
            std::string::npos)
      << res->body;
  EXPECT_EQ(res->body.find(appSecret()), std::string::npos);
  EXPECT_FALSE(res->has_header("Set-Cookie"));
  EXPECT_TRUE(app::lifeView().byeAt.has_value());  // no sign of life either

  res = c->Get("/?t=" + appSecret());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("<title>Tarnovid</title>"), std::string::npos);
  const std::string cookie = res->get_header_value("Set-Cookie");
  EXPECT_EQ(cookie, app::secretCookie(appSecret(), appPort()));
  EXPECT_FALSE(app::lifeView().byeAt.has_value());

  // What the browser sends back from then on: a reload, the beacon, the API.
  const httplib::Headers jar = {{"Cookie", cookie.substr(0, cookie.find(';'))}};
  res = c->Get("/", jar);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  res = c->Post("/api/stop", jar, "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "{\"ok\":true}\n");
  EXPECT_TRUE(app::stopRequested());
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
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)!write(fd, bytes.data(), bytes.size());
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
  auto res = appClient()->Post("/api/connect", std::string(3 << 20, '{'), "application/json");
  auto ok = appClient()->Get("/api/progress");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
}

TEST_F(ServerTest, SlotsOutOfRangeAreEmpty) {
  for (std::int64_t i : {-1LL, 4LL, 1LL << 40}) {
    auto s = app::slot(i);
    EXPECT_EQ(s.nvr, nullptr);
    EXPECT_TRUE(s.cams.empty());
  }
}

}  // namespace
}  // namespace tarnovid
