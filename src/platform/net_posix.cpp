/*
 * Wraps the POSIX socket calls so that a signal does not end a wait, an accept, a receive or a
 * plain send: those loop on EINTR. A connection taken by acceptConnection goes on to the receive
 * and send calls until the caller gives it to closeSocket. No state is kept here between calls; it
 * all lives in the descriptor.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/net.h"

namespace tarnovid::platform {
namespace {

Wait waitFor(Socket s, short events, int ms) {
  pollfd p{s, events, 0};
  for (;;) {
    int n = poll(&p, 1, ms);
    if (n > 0) return Wait::ready;  // an error or hang-up counts: the next call tells
    if (n == 0) return Wait::timeout;
    if (errno != EINTR) return Wait::failed;
  }
}

}  // namespace

Wait waitReadable(Socket s, int ms) { return waitFor(s, POLLIN, ms); }
Wait waitWritable(Socket s, int ms) { return waitFor(s, POLLOUT, ms); }

void setBacklog(Socket listener, int backlog) { listen(listener, backlog); }

Socket acceptConnection(Socket listener, bool& outOfDescriptors) {
  outOfDescriptors = false;
  for (;;) {
    int s = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (s >= 0) return s;
    if (errno == EINTR) continue;
    // Must read errno before any other call can change it. Shortage of kernel memory counts like a
    // full descriptor table; other errors leave the flag false.
    outOfDescriptors = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
    return kNoSocket;
  }
}

long receiveSome(Socket s, char* buf, std::size_t n) {
  for (;;) {
    ssize_t r = recv(s, buf, n, 0);
    if (r >= 0 || errno != EINTR) return static_cast<long>(r);
  }
}

long sendSome(Socket s, const char* buf, std::size_t n) {
  for (;;) {
    ssize_t r = send(s, buf, n, MSG_NOSIGNAL);
    if (r >= 0 || errno != EINTR) return static_cast<long>(r);
  }
}

long sendNoWait(Socket s, const char* buf, std::size_t n) {
  // A full buffer gives -1 with EAGAIN, so the return value alone does not tell it from a broken
  // connection.
  return static_cast<long>(send(s, buf, n, MSG_NOSIGNAL | MSG_DONTWAIT));
}

void discardPending(Socket s) {
  char buf[4096];
  // MSG_DONTWAIT makes an empty queue end the loop with -1 instead of blocking.
  while (recv(s, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
}

bool peerClosed(Socket s) {
  pollfd p{s, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLERR | POLLHUP)) return true;
  char c;
  // MSG_PEEK leaves the byte for the next receiveSome. A result of 1 means unread data, which
  // counts as still open; 0 is the end of the stream.
  ssize_t r = recv(s, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void setNoDelay(Socket s) {
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void endpoint(Socket s, Side side, std::string& ip, int& port) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  ip.clear();
  port = 0;
  int rc = side == Side::peer ? getpeername(s, reinterpret_cast<sockaddr*>(&a), &len)
                              : getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  // Only IPv4 is reported: a socket of another family keeps the "" and 0 set above.
  if (rc != 0 || a.ss_family != AF_INET) return;
  const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
  char text[INET_ADDRSTRLEN];
  if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) ip = text;
  port = ntohs(in->sin_port);
}

void shutdownSocket(Socket s) { shutdown(s, SHUT_RDWR); }
void closeSocket(Socket s) { close(s); }

}  // namespace tarnovid::platform
