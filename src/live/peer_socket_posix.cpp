#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>

#include "live/peer_socket.h"

namespace tarnovid {
namespace {

struct Endpoint {
  std::string addr;
  int port = -1;
};

bool endpointOf(const sockaddr_storage& ss, Endpoint& out) {
  char text[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(ss);
    if (!inet_ntop(AF_INET, &in.sin_addr, text, sizeof text)) return false;
    out = {text, ntohs(in.sin_port)};
    return true;
  }
  if (ss.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(ss);
    if (!inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text)) return false;
    out = {text, ntohs(in6.sin6_port)};
    return true;
  }
  return false;
}

bool socketMatches(int fd, const Endpoint& local, const Endpoint& remote) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  Endpoint e;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0 || !endpointOf(ss, e) ||
      e.port != local.port || e.addr != local.addr)
    return false;
  len = sizeof ss;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0 || !endpointOf(ss, e))
    return false;
  return e.port == remote.port && e.addr == remote.addr;
}

}  // namespace

int findPeerSocket(const std::string& localAddr, int localPort, const std::string& remoteAddr,
                   int remotePort) {
  const Endpoint local{localAddr, localPort}, remote{remoteAddr, remotePort};
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  int found = -1;
  // Other threads may open and close descriptors meanwhile; only the one socket with
  // exactly this pair of addresses can match, and it belongs to the calling request.
  while (dirent* d = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(d->d_name, &end, 10);
    if (end == d->d_name || *end != '\0' || fd == dirfd(dir)) continue;
    if (socketMatches(static_cast<int>(fd), local, remote)) {
      found = static_cast<int>(fd);
      break;
    }
  }
  closedir(dir);
  return found;
}

short peerGoneEvents() { return POLLRDHUP | POLLHUP | POLLERR; }

}  // namespace tarnovid
