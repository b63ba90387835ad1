// ClientWatch against a real HTTP server and a client that leaves in mid-request.
#include "platform/client_gone.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tarnovid::platform {
namespace {

using namespace std::chrono_literals;

TEST(ClientWatch, SeesTheClientLeaveDuringItsRequest) {
  std::mutex mu;
  std::condition_variable cv;
  // The two results start at the values that fail the test, so a handler that never ran cannot
  // pass it.
  bool inHandler = false, goneAtStart = true, goneLater = false;
  httplib::Server server;
  server.Get("/", [&](const httplib::Request& req, httplib::Response& res) {
    // The pair of ports, seen from the server's side, is what the watch has to find the connection
    // by.
    const ClientWatch watch(req.local_port, req.remote_port);
    {
      std::lock_guard<std::mutex> lock(mu);
      goneAtStart = watch.gone();
      inHandler = true;
    }
    cv.notify_all();
    // The bound turns a departure that goes unseen into a failed expectation instead of a test
    // that hangs.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!watch.gone() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    std::lock_guard<std::mutex> lock(mu);
    goneLater = watch.gone();
    res.set_content("late", "text/plain");
  });
  // Binding comes before the thread starts, because the client below needs the port number.
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { server.listen_after_bind(); });

  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const char request[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // The array ends in a NUL that is not part of the request, hence the length less one.
  ASSERT_EQ(send(fd, request, sizeof request - 1, 0), static_cast<ssize_t>(sizeof request - 1));
  {
    std::unique_lock<std::mutex> lock(mu);
    // The client may close only after the handler has taken its first reading; closing earlier
    // could make goneAtStart true.
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return inHandler; }));
  }
  close(fd);
  // The join lets the serving thread finish before the results are read.
  server.stop();
  serving.join();
  EXPECT_FALSE(goneAtStart) << "the client was still there";
  EXPECT_TRUE(goneLater) << "the client's leaving was not seen";
}

// With no connection to watch, the answer is false, so a failed lookup does not abandon a request.
TEST(ClientWatch, AConnectionThatCannotBeFoundIsNeverGone) {
  EXPECT_FALSE(ClientWatch(0, 0).gone());
  EXPECT_FALSE(ClientWatch(1, 1).gone());
}

}  // namespace
}  // namespace tarnovid::platform
