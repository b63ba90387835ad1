#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>

#include "platform/client_gone.h"

namespace tarnovid::platform {
namespace {

int portOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return -1;
}

// The descriptor of the connected socket with these ports, or -1. The HTTP server does
// not hand its sockets to the handlers, so it is found among the process's descriptors.
int findSocket(int localPort, int remotePort) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  int found = -1;
  while (dirent* e = readdir(dir)) {
    const int fd = std::atoi(e->d_name);
    if (fd <= 2 || fd == dirfd(dir)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t len = sizeof local, plen = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 ||
        portOf(local) != localPort ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &plen) != 0 ||
        portOf(peer) != remotePort) {
      continue;
    }
    found = fd;
    break;
  }
  closedir(dir);
  return found;
}

}  // namespace

ClientWatch::ClientWatch(int localPort, int remotePort)
    : socket_(localPort > 0 && remotePort > 0 ? findSocket(localPort, remotePort) : -1) {}

bool ClientWatch::gone() const {
  if (socket_ < 0) return false;
  // The request has been read whole, so anything still to come is a later request or
  // the end: an orderly close reads as 0 bytes, a broken connection as an error.
  char c;
  const ssize_t n = recv(socket_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0) return true;
  return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

}  // namespace tarnovid::platform
