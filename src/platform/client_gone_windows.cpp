// Windows hands no list of a process's sockets to it, but its TCP table tells the state
// of each connection: once the client has closed its side, ours leaves ESTABLISHED
// (CLOSE_WAIT until the server closes it), and a reset removes the row.
#include <winsock2.h>
// winsock2.h before windows.h and the IP helper headers.
#include <iphlpapi.h>
#include <windows.h>

#include <vector>

#include "platform/client_gone.h"

namespace tarnovid::platform {
namespace {

enum class Conn { established, closing, missing, unknown };

// The state of this process's connection whose far end is port `remotePort` of the
// loopback address, and (when not 0) whose own end is port `localPort`.
Conn lookUp(int localPort, int remotePort) {
  std::vector<unsigned char> buf(16 * 1024);
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = static_cast<DWORD>(buf.size());
    DWORD rc = GetExtendedTcpTable(buf.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
    if (rc == ERROR_INSUFFICIENT_BUFFER) {
      buf.resize(size + 4096);
      continue;
    }
    if (rc != NO_ERROR) return Conn::unknown;
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buf.data());
    const DWORD self = GetCurrentProcessId();
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCPROW_OWNER_PID& row = table->table[i];
      if (row.dwOwningPid != self || ntohl(row.dwRemoteAddr) != INADDR_LOOPBACK ||
          ntohs(u_short(row.dwRemotePort)) != remotePort ||
          (localPort && ntohs(u_short(row.dwLocalPort)) != localPort))
        continue;
      return row.dwState == MIB_TCP_STATE_ESTAB ? Conn::established : Conn::closing;
    }
    return Conn::missing;
  }
  return Conn::unknown;
}

}  // namespace

// socket_ keeps the client's port once the connection was found established; one that
// never was (a table that cannot be read) never counts as gone. The client's port alone
// names the connection later: on the loopback address no other socket of ours can have
// it as its far end while the client holds it.
ClientWatch::ClientWatch(int localPort, int remotePort)
    : socket_(localPort > 0 && remotePort > 0 && lookUp(localPort, remotePort) == Conn::established
                  ? remotePort
                  : -1) {}

bool ClientWatch::gone() const {
  if (socket_ < 0) return false;
  Conn c = lookUp(0, socket_);
  return c == Conn::closing || c == Conn::missing;
}

}  // namespace tarnovid::platform
