// The server's bounds through real sockets: request bodies of every shape, the cap on
// connections with its refusal, the time limits of idle connections, and the memory a
// huge body costs the real program.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "app/server.h"
#include "app/state.h"
#include "support/app_server.h"
#include "support/fake_tools.h"
#include "support/program.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"

namespace tarnovid {
namespace {

using namespace std::chrono_literals;
using testing::RawConnection;
using Clock = std::chrono::steady_clock;

// This is 1048576 bytes, the same figure the table below writes out in its Content-Length headers.
// A body made with paddedBody(kMiB) has to match that header to the byte.
constexpr std::size_t kMiB = 1 << 20;

// The head of a request to `port` with the secret and `extra` header lines.
std::string head(const std::string& method, const std::string& path, int port,
                 const std::string& secret, const std::string& extra = "") {
  // `extra` must be empty or whole lines that each end in \r\n, because the blank line that closes
  // the head follows it directly. A line without its ending would swallow that blank line, and the
  // head would never end.
  return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nX-Tarnovid-Token: " + secret + "\r\n" + extra + "\r\n";
}

// {"Dir":"","Pad":"xxx..."}: exactly `size` bytes that /api/openfolder reads as an empty
// folder, so its answer shows that the handler got the whole body.
std::string paddedBody(std::size_t size) {
  const std::string open = R"({"Dir":"","Pad":")", close = R"("})";
  // The fixed parts take 17 and 2 bytes, so a size of 1048576 gets 1048557 letters of padding.
  // `size` must be at least 19: below that the unsigned subtraction wraps round and the string
  // constructor throws.
  return open + std::string(size - open.size() - close.size(), 'x') + close;
}

// Encodes `body` with the chunked transfer coding, `piece` bytes to a chunk and whatever remains
// in the last one: 1048576 bytes at 300000 make three full chunks and one of 148576. `piece` must
// not be 0, or the loop never advances.
std::string chunked(const std::string& body, std::size_t piece) {
  std::string out;
  char line[32];
  for (std::size_t at = 0; at < body.size(); at += piece) {
    std::string part = body.substr(at, piece);
    // Chunk sizes are written in hexadecimal, so 300000 becomes 493e0.
    std::snprintf(line, sizeof line, "%zx\r\n", part.size());
    out += line + part + "\r\n";
  }
  // The chunk of size zero ends the body. An empty `body` gives this ending alone.
  return out + "0\r\n\r\n";
}

TEST(BodyLimits, EveryShapeOfBody) {
  const int port = testing::appPort();
  const std::string secret = testing::appSecret();
  const std::string kEmptyDir = "{\"error\":\"alege mai intai folderul\"}\n";
  const std::string kTooLarge = "{\"error\":\"cerere prea mare\"}\n";
  const std::string kBad = "{\"error\":\"cerere invalida\"}\n";
  const std::string kOk = "{\"ok\":true}\n";
  const std::string full = paddedBody(kMiB);
  // Several rows announce a body and send none of it, so their answer has to come from the head
  // alone. In the last row the unread body looks like a request itself; closing the connection
  // keeps those bytes from being taken for the next request.
  struct Case {
    const char* name;
    std::string request;
    int status;
    std::string body;
    bool staysOpen;  // the connection carries the next request
  } cases[] = {
      {"exactly the limit",
       head("POST", "/api/stop", port, secret, "Content-Length: 1048576\r\n") + full, 200, kOk,
       true},
      {"exactly the limit, read by the handler",
       head("POST", "/api/openfolder", port, secret, "Content-Length: 1048576\r\n") + full, 400,
       kEmptyDir, false},
      {"one byte over: refused without waiting for the body",
       head("POST", "/api/openfolder", port, secret, "Content-Length: 1048577\r\n"), 413, kTooLarge,
       false},
      {"the download request: over its own limit",
       head("POST", "/api/download", port, secret, "Content-Length: 67108865\r\n"), 413, kTooLarge,
       false},
      {"a gigabyte announced",
       head("POST", "/api/connect", port, secret, "Content-Length: 1073741824\r\n"), 413, kTooLarge,
       false},
      {"chunked within the limit",
       head("POST", "/api/stop", port, secret, "Transfer-Encoding: chunked\r\n") +
           chunked(full, 300000),
       200, kOk, true},
      {"chunked over the limit",
       head("POST", "/api/stop", port, secret, "Transfer-Encoding: chunked\r\n") +
           chunked(full + "x", 300000),
       413, kTooLarge, false},
      {"form-encoded, far over 8 KiB",
       head("POST", "/api/openfolder", port, secret,
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 100000\r\n") +
           paddedBody(100000),
       400, kEmptyDir, false},
      {"multipart type",
       head("POST", "/api/stop", port, secret,
            "Content-Type: multipart/form-data; boundary=x\r\n"
            "Content-Length: 2\r\n") +
           "{}",
       200, kOk, true},
      {"no length: no body, answered at once", head("POST", "/api/stop", port, secret), 200, kOk,
       true},
      {"a body on a GET is read too",
       head("GET", "/api/stop", port, secret, "Content-Length: 2\r\n") + "{}", 200, kOk, true},
      {"negative length", head("POST", "/api/stop", port, secret, "Content-Length: -1\r\n"), 400,
       kBad, false},
      {"two lengths",
       head("POST", "/api/stop", port, secret, "Content-Length: 2\r\nContent-Length: 3\r\n") + "{}",
       400, kBad, false},
      {"unknown transfer coding",
       head("POST", "/api/stop", port, secret, "Transfer-Encoding: gzip\r\n"), 400, kBad, false},
      {"broken chunk",
       head("POST", "/api/stop", port, secret, "Transfer-Encoding: chunked\r\n") + "zz\r\n", 400,
       kBad, false},
      {"refused without the secret: the body stays unread",
       "POST /api/stop HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nContent-Length: 30\r\n\r\nGET /api/quit HTTP/1.1\r\n\r\n\r\n",
       403, "{\"error\":\"cerere refuzata\"}\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new connection for each row, as a refusal closes the one it came on.
    RawConnection conn(port);
    ASSERT_TRUE(conn.connected());
    conn.send(c.request);  // may fail part way when the server refuses early
    const std::string answer = conn.readAnswer();
    EXPECT_EQ(testing::statusOf(answer), c.status) << answer.substr(0, 200);
    // The status alone can't tell the 400 of a handler that read the whole body (the empty folder)
    // from the 400 of a malformed request. The text does.
    EXPECT_EQ(testing::bodyOf(answer), c.body);
    if (c.staysOpen) {
      // A second request on the same connection shows that the server consumed exactly the first
      // body. Bytes left over would be read as the start of this request and spoil it.
      ASSERT_TRUE(conn.send(head("GET", "/api/progress", port, secret)));
      EXPECT_EQ(testing::statusOf(conn.readAnswer()), 200);
    } else {
      EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos);
      EXPECT_TRUE(conn.closedWithin(5s));
    }
  }
}

// A client that writes its whole body before it reads, as most do, gets the refusal
// rather than a connection reset under its writes.
TEST(BodyLimits, AClientSendingTwentyMegabytesReadsTheRefusal) {
  auto c = testing::appClient(30);
  auto res = c->Post("/api/connect", std::string(20 * kMiB, ' '), "application/json");
  // The result is empty when the transport fails, so a connection reset during the writing ends
  // the test here, before any status is looked at.
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 413);
  EXPECT_EQ(res->body, "{\"error\":\"cerere prea mare\"}\n");

  // The download request takes far more: its list of recordings.
  res = c->Post("/api/download", paddedBody(20 * kMiB), "application/json");
  ASSERT_TRUE(res);
  // 20 MiB is 20971520 bytes, under the 67108865 that the table above sees refused on this path.
  // The 400 therefore comes from the handler, which found neither a folder nor recordings in the
  // padded body.
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(res->body, "{\"error\":\"alege folderul si inregistrarile\"}\n");
}

TEST(BodyLimits, ContinueOnlyForABodyThatWillBeRead) {
  const int port = testing::appPort();
  const std::string secret = testing::appSecret();
  RawConnection small(port);
  ASSERT_TRUE(small.send(
      head("POST", "/api/stop", port, secret, "Expect: 100-continue\r\nContent-Length: 2\r\n")));
  // The interim 100 is read as an answer of its own before the body goes out. Skipping this read
  // would leave it in front of the final answer, which is read next.
  EXPECT_EQ(testing::statusOf(small.readAnswer()), 100);
  ASSERT_TRUE(small.send("{}"));
  EXPECT_EQ(testing::bodyOf(small.readAnswer()), "{\"ok\":true}\n");

  RawConnection large(port);
  ASSERT_TRUE(large.send(head("POST", "/api/stop", port, secret,
                              "Expect: 100-continue\r\nContent-Length: 99999999\r\n")));
  // The refusal takes the place of the 100, so the client learns of it without having sent a byte
  // of the body.
  EXPECT_EQ(testing::statusOf(large.readAnswer()), 413);
}

// The real program, sent bodies far larger than its limit: what it holds stays small.
TEST(BodyLimits, HugeBodiesCostTheProgramLittleMemory) {
  testing::Program p;
  ASSERT_GT(p.port(), 0);
  // VmHWM is the peak of resident memory, which doesn't drop when memory is released. Comparing it
  // before and after therefore catches even a short spike. The result is -1 when the line can't be
  // found, for instance because the process has ended.
  auto peakKiB = [&] {
    std::ifstream f("/proc/" + std::to_string(p.pid()) + "/status");
    for (std::string line; std::getline(f, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1L;
  };
  auto res = p.client().Get("/api/progress");  // the server at work once
  ASSERT_TRUE(res);
  const long before = peakKiB();
  ASSERT_GT(before, 0);

  const std::string piece(kMiB, 'x');
  char size[32];
  // One size line serves every chunk, since all are 1 MiB: "100000" in hexadecimal.
  std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
  std::size_t sent = 0;
  {
    RawConnection conn(p.port());
    conn.send(head("POST", "/api/connect", p.port(), p.secret(), "Transfer-Encoding: chunked\r\n"));
    while (sent < 1024 * kMiB && conn.send(size + piece + "\r\n")) sent += piece.size();
  }
  {
    RawConnection conn(p.port());
    conn.send(head("POST", "/api/connect", p.port(), p.secret(), "Content-Length: 1073741824\r\n"));
    EXPECT_EQ(testing::statusOf(conn.readAnswer()), 413);
  }
  // `sent` counts what the socket accepted, not what the server read. Kernel buffers can hold part
  // of it after the server has stopped, hence a bound well above the 1 MiB limit yet far below the
  // gigabyte on offer.
  EXPECT_LT(sent, 64 * kMiB) << "the server went on reading a body over its limit";
  EXPECT_LT(peakKiB() - before, 8 * 1024) << "peak before " << before << " KiB";
  res = p.client().Get("/api/progress");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// A server of the test's own with `limits`, serving on a thread for the scope.
class OwnServer {
 public:
  explicit OwnServer(app::ServerLimits limits) : server_(limits) {
    // The server is opened here, before the thread starts, so port() and secret() can be used as
    // soon as the constructor returns. If opening fails there is no thread, which is why the
    // destructor asks joinable(). The thread holds `this`, so the object must stay where it is.
    if (server_.open()) thread_ = std::thread([this] { server_.serve(); });
  }
  ~OwnServer() {
    // The stop has to come before the join, which otherwise waits for a serve() that nobody ended.
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return server_.port(); }
  std::string get(const std::string& path) const {
    return head("GET", path, port(), server_.secret());
  }
  std::string post(const std::string& path, const std::string& extra) const {
    return head("POST", path, port(), server_.secret(), extra);
  }
  // Each call makes a new client and so a new connection, which has to win its own place under the
  // connection cap.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port());
    c.set_default_headers({{testing::kTokenHeader, server_.secret()}});
    c.set_read_timeout(20, 0);
    return c;
  }

 private:
  app::Server server_;
  std::thread thread_;
};

TEST(ConnectionLimits, AFloodOfIdleConnectionsNeverLocksThePageOut) {
  app::ServerLimits limits;
  limits.maxConnections = 8;
  OwnServer srv(limits);
  std::vector<std::unique_ptr<RawConnection>> flood;
  for (int i = 0; i < 80; ++i) {
    flood.push_back(std::make_unique<RawConnection>(srv.port()));
    ASSERT_TRUE(flood.back()->connected());
    // Half never send a byte, half send a head that never ends.
    if (i % 2) flood.back()->send("GET / HTTP/1.1\r\nHost: 127.0.0.1:");
  }
  for (int round = 0; round < 3; ++round) {
    auto res = srv.client().Get("/api/progress");
    ASSERT_TRUE(res) << "round " << round;
    EXPECT_EQ(res->status, 200);
  }
  // Each newcomer took the place of an idle connection, so no more than the cap stay open.
  int open = 0;
  for (auto& c : flood) open += c->closedWithin(100ms) ? 0 : 1;
  EXPECT_LE(open, 8);
}

TEST(ConnectionLimits, BusyConnectionsAtTheCapRefuseNewcomersAndRunUnlimited) {
  testing::TempDir dir;
  const std::string release = dir.str() + "/release";
  // A folder dialog that stays open until the test releases it.
  testing::writeScript(dir.str() + "/bin/zenity",
                       "touch '" + dir.str() + "/open.'$$\nwhile [ ! -e '" + release +
                           "' ]; do sleep 0.02; done\necho '" + dir.str() + "'");
  // The script's folder comes first, so the name zenity finds the script before any installed one.
  // Its $$ is the shell's process id, so each dialog leaves an "open." file of its own to be
  // counted.
  testing::ScopedEnv path("PATH", dir.str() + "/bin:/usr/bin:/bin");
  testing::ScopedEnv display("DISPLAY", ":99");

  app::ServerLimits limits;
  limits.maxConnections = 2;
  limits.idle = limits.request = 200ms;
  OwnServer srv(limits);
  std::vector<std::future<httplib::Result>> dialogs;
  // std::launch::async makes both requests run at once. A deferred one would start only at get(),
  // and the wait for two open dialogs would run out.
  for (int i = 0; i < 2; ++i)
    dialogs.push_back(
        std::async(std::launch::async, [&] { return srv.client().Get("/api/pickdir"); }));
  auto openDialogs = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      n += e.path().filename().string().rfind("open.", 0) == 0;
    return n;
  };
  const auto until = Clock::now() + 10s;
  while (openDialogs() < 2 && Clock::now() < until) std::this_thread::sleep_for(10ms);
  // The cap of 2 is surely reached only when both handlers are running. A third connection made
  // earlier might still find a free place.
  ASSERT_EQ(openDialogs(), 2);

  RawConnection third(srv.port());
  third.send(srv.get("/api/progress"));
  const std::string refusal = third.readAnswer(5s);
  EXPECT_EQ(testing::statusOf(refusal), 503);
  EXPECT_EQ(testing::bodyOf(refusal), "{\"error\":\"prea multe conexiuni\"}\n");

  // The dialogs stay open well past every time limit of the server.
  std::this_thread::sleep_for(3 * limits.idle);
  testing::putFile(release, "");
  for (auto& d : dialogs) {
    httplib::Result r = d.get();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "{\"dir\":\"" + dir.str() + "\"}\n");
  }
  // With both dialogs answered, a newcomer is served again, so the refusal lasted only as long as
  // the handlers were busy.
  auto res = srv.client().Get("/api/progress");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST(ConnectionLimits, IdleAndStalledConnectionsAreClosed) {
  app::ServerLimits limits;
  limits.idle = limits.request = 300ms;
  OwnServer srv(limits);
  // The rows stall at different stages: after a full exchange, before the first byte, inside the
  // head, and inside a body with 2 of its 10 bytes sent.
  struct Case {
    const char* name;
    std::string sent;
    bool answered;
  } cases[] = {
      {"kept alive after an answer", srv.get("/api/progress"), true},
      {"nothing sent", "", false},
      {"a head that never ends", "GET /api/progress HTTP/1.1\r\nHost: 127.0.0.1:", false},
      {"a body that never comes", srv.post("/api/stop", "Content-Length: 10\r\n") + "{}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection conn(srv.port());
    const auto t0 = Clock::now();
    if (!c.sent.empty()) {
      ASSERT_TRUE(conn.send(c.sent));
    }
    if (c.answered) {
      EXPECT_EQ(testing::statusOf(conn.readAnswer()), 200);
    }
    EXPECT_TRUE(conn.closedWithin(10s));
    // The lower bound shows that the limit closed the connection and not an immediate refusal. It
    // sits 50 ms under the 300 ms limit to leave room for timing differences.
    EXPECT_GE(Clock::now() - t0, 250ms);
  }
}

}  // namespace
}  // namespace tarnovid
