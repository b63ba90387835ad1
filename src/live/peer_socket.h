// Finding the socket of an HTTP request's connection and telling whether its client has
// gone. The HTTP server hands a handler the connection's addresses but not its socket,
// and its own writability check does not notice a client that closed the connection, so
// a relay whose source is silent would otherwise keep its FFmpeg running until the next
// write fails.
//
// Thread-safety: findPeerSocket may run on any thread; a found descriptor stays valid
// only while the request that owns the connection is being served.
#pragma once

#include <string>

namespace tarnovid {

// The descriptor of this process's TCP socket whose local end is localAddr:localPort
// and whose remote end is remoteAddr:remotePort, or -1 when there is none.
int findPeerSocket(const std::string& localAddr, int localPort, const std::string& remoteAddr,
                   int remotePort);

// Poll events on the socket that mean the client closed or reset the connection.
short peerGoneEvents();

}  // namespace tarnovid
