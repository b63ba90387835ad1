// What a connect that cannot reach a recorder answers: the user's words for each cause,
// never a library's text, and a connect given up when its limit passes or its page goes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/nvr_api.h"
#include "app/server.h"
#include "app/state.h"
#include "nvr/net_words.h"
#include "settings/settings_env.h"
#include "sim.h"
#include "support/app_server.h"
#include "support/raw_http.h"
#include "util/json_writer.h"

namespace tarnovid {
namespace {

using namespace std::chrono_literals;

// A listening socket on 127.0.0.1 that never accepts (the system takes connections in and
// nothing answers), accepts and holds every connection without a word, or accepts and
// resets every connection.
class Listener {
 public:
  enum class Mode { silent, mute, reset };
  explicit Listener(Mode mode) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ADD_FAILURE() << "cannot listen";
      return;
    }
    port_ = ntohs(a.sin_port);
    if (mode != Mode::silent) thread_ = std::thread([this, mode] { acceptAll(mode); });
  }
  ~Listener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int c : held_) ::close(c);
    ::close(fd_);
  }
  std::string port() const { return std::to_string(port_); }
  int accepted() const { return accepted_; }

 private:
  void acceptAll(Mode mode) {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      ++accepted_;
      if (mode == Mode::mute) {
        held_.push_back(c);
        continue;
      }
      pollfd in{c, POLLIN, 0};
      (void)::poll(&in, 1, 1000);  // the request, so that the reset comes as its answer
      char buf[4096];
      (void)::recv(c, buf, sizeof buf, MSG_DONTWAIT);
      linger l{1, 0};  // close with a reset, not a clean end
      ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      ::close(c);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::vector<int> held_;  // by the accepting thread only, then by the destructor
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string connectBody(const std::string& host, const std::string& port, bool https) {
  JsonWriter w;
  w.beginObject().key("Idx").integer(0).key("Host").str(host).key("Port").str(port);
  w.key("User").str("admin").key("Pass").str("Parola.123").key("Https").boolean(https);
  w.endObject();
  return w.text();
}

std::string errorBody(const std::string& words) {
  JsonWriter w;
  w.beginObject().key("error").str(words).endObject();
  return w.text() + "\n";
}

class ConnectWordsTest : public ::testing::Test {
 protected:
  void SetUp() override { app::TEST_resetState(std::chrono::steady_clock::now()); }
  void TearDown() override {
    app::TEST_setConnectLimit(15s);
    app::TEST_resetState(std::chrono::steady_clock::now());
  }
  testing::SettingsEnv env;
};

TEST_F(ConnectWordsTest, EachCauseHasItsWords) {
  sim::Device plain, tls(sim::DeviceConfig{.https = true});
  ASSERT_EQ(plain.start(), "");
  ASSERT_EQ(tls.start(), "");
  sim::Device gone;
  ASSERT_EQ(gone.start(), "");
  const std::string closedPort = gone.portText();
  gone.stop();
  Listener silent(Listener::Mode::silent), resetting(Listener::Mode::reset);
  auto at = [](const std::string& port) { return "127.0.0.1:" + port; };

  struct Case {
    const char* name;
    std::string host, port;
    bool https;
    std::string words;
  } cases[] = {
      {"a closed port", "127.0.0.1", closedPort, false,
       net::words(net::Failure::refused, at(closedPort))},
      {"a port that resets", "127.0.0.1", resetting.port(), false,
       net::words(net::Failure::reset, at(resetting.port()))},
      {"a silent listener", "127.0.0.1", silent.port(), false,
       "NVR (" + at(silent.port()) +
           ") nu a raspuns in 1 s; verificati adresa, portul si ca NVR-ul e pornit, apoi "
           "conectati din nou"},
      {"HTTPS against a plain port", "127.0.0.1", plain.portText(), true,
       net::words(net::Failure::httpsOnPlain, at(plain.portText()))},
      {"plain against an HTTPS port", "127.0.0.1", tls.portText(), false,
       net::words(net::Failure::plainOnHttps, at(tls.portText()))},
      {"an empty address", " ", "80", false, net::words(net::Failure::badAddress, "")},
  };
  for (const Case& c : cases) {
    // Only the silent listener waits for the limit; the others keep the real one, so that a
    // slow machine cannot turn their answer into a time-out.
    app::TEST_setConnectLimit(c.port == silent.port() ? 300ms : 15s);
    ::testing::internal::CaptureStderr();
    auto res = testing::appPost("/api/connect", connectBody(c.host, c.port, c.https));
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, 400) << c.name;
    EXPECT_EQ(res->body, errorBody(c.words)) << c.name;
    EXPECT_FALSE(app::slot(0).nvr) << c.name;
    // The library's own text is kept for a developer.
    if (std::string_view(c.name) == "a closed port")
      EXPECT_NE(said.find("curl 7"), std::string::npos) << said;
  }
  // The right scheme on each port connects.
  EXPECT_EQ(
      testing::appPost("/api/connect", connectBody("127.0.0.1", tls.portText(), true))->status,
      200);
}

// A connect whose page goes (the page aborts it when "Conectare" is pressed again) is
// given up at once: a server that holds one connection at a time serves the next client.
TEST_F(ConnectWordsTest, AConnectIsAbandonedWhenItsPageGoes) {
  Listener mute(Listener::Mode::mute);
  app::ServerLimits limits;
  limits.maxConnections = 1;
  app::Server server(limits);
  ASSERT_TRUE(server.open());
  std::thread serving([&] { server.serve(); });
  const std::string head = "Host: 127.0.0.1:" + std::to_string(server.port()) +
                           "\r\nX-Tarnovid-Token: " + server.secret() + "\r\n";
  const std::string body = connectBody("127.0.0.1", mute.port(), false);
  {
    testing::RawConnection page(server.port());
    EXPECT_TRUE(page.send("POST /api/connect HTTP/1.1\r\n" + head +
                          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (mute.accepted() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(5ms);
    EXPECT_EQ(mute.accepted(), 1) << "the connect never reached the recorder";
  }  // the page goes
  const int status = testing::progressStatusWithin(server.port(), head, 10s);
  server.stop();
  serving.join();
  EXPECT_EQ(status, 200) << "the abandoned connect still held its connection";
}

}  // namespace
}  // namespace tarnovid
