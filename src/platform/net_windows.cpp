// The server's socket calls on Winsock. Winsock has no per-call "do not wait" flag: the
// calls that must not block look at what is there first (FIONREAD), or switch the socket
// to non-blocking for the one call.
#include <winsock2.h>
// winsock2.h before windows.h and ws2tcpip.h.
#include <windows.h>
#include <ws2tcpip.h>

#include "platform/net.h"

namespace tarnovid::platform {
namespace {

SOCKET sock(Socket s) { return static_cast<SOCKET>(s); }

Wait waitFor(Socket s, short events, int ms) {
  WSAPOLLFD p{sock(s), events, 0};
  int n = WSAPoll(&p, 1, ms);
  if (n > 0) return Wait::ready;  // an error or hang-up counts: the next call tells
  return n == 0 ? Wait::timeout : Wait::failed;
}

int clampLen(std::size_t n) { return n > 0x40000000 ? 0x40000000 : static_cast<int>(n); }

u_long pending(Socket s) {
  u_long n = 0;
  return ioctlsocket(sock(s), FIONREAD, &n) == 0 ? n : 0;
}

}  // namespace

Wait waitReadable(Socket s, int ms) { return waitFor(s, POLLRDNORM, ms); }
Wait waitWritable(Socket s, int ms) { return waitFor(s, POLLWRNORM, ms); }

void setBacklog(Socket listener, int backlog) { listen(sock(listener), backlog); }

Socket acceptConnection(Socket listener, bool& outOfDescriptors) {
  outOfDescriptors = false;
  SOCKET s = accept(sock(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) {
    int err = WSAGetLastError();
    outOfDescriptors = err == WSAEMFILE || err == WSAENOBUFS;
    return kNoSocket;
  }
  // Children get their three standard handles only; this keeps the socket out of any
  // other way of starting one too.
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return static_cast<Socket>(s);
}

long receiveSome(Socket s, char* buf, std::size_t n) {
  int r = recv(sock(s), buf, clampLen(n), 0);
  return r == SOCKET_ERROR ? -1 : r;
}

long sendSome(Socket s, const char* buf, std::size_t n) {
  int r = send(sock(s), buf, clampLen(n), 0);
  return r == SOCKET_ERROR ? -1 : r;
}

long sendNoWait(Socket s, const char* buf, std::size_t n) {
  u_long on = 1, off = 0;
  if (ioctlsocket(sock(s), FIONBIO, &on) != 0) return -1;
  int r = send(sock(s), buf, clampLen(n), 0);
  ioctlsocket(sock(s), FIONBIO, &off);
  return r == SOCKET_ERROR ? -1 : r;
}

void discardPending(Socket s) {
  char buf[4096];
  for (u_long n; (n = pending(s)) > 0;)
    if (recv(sock(s), buf, n < sizeof buf ? int(n) : int(sizeof buf), 0) <= 0) break;
}

bool peerClosed(Socket s) {
  WSAPOLLFD p{sock(s), POLLRDNORM, 0};
  if (WSAPoll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return true;
  // Readable with nothing to read: the peer's end of the stream.
  return pending(s) == 0;
}

void setNoDelay(Socket s) {
  BOOL one = TRUE;
  setsockopt(sock(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

void endpoint(Socket s, Side side, std::string& ip, int& port) {
  sockaddr_storage a{};
  int len = sizeof a;
  ip.clear();
  port = 0;
  int rc = side == Side::peer ? getpeername(sock(s), reinterpret_cast<sockaddr*>(&a), &len)
                              : getsockname(sock(s), reinterpret_cast<sockaddr*>(&a), &len);
  if (rc != 0 || a.ss_family != AF_INET) return;
  const auto* in = reinterpret_cast<const sockaddr_in*>(&a);
  char text[INET_ADDRSTRLEN];
  if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) ip = text;
  port = ntohs(in->sin_port);
}

void shutdownSocket(Socket s) { shutdown(sock(s), SD_BOTH); }
void closeSocket(Socket s) { closesocket(sock(s)); }

}  // namespace tarnovid::platform
