// The socket calls of the loopback HTTP server: accepting, waiting with a limit, reading
// and writing, and ending a connection from another thread.
//
// Thread-safety: every call works on the socket it is given; shutdownSocket may be
// called on a socket that another thread is waiting on or reading, which wakes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarnovid::platform {

#ifdef _WIN32
using Socket = std::uintptr_t;
#else
using Socket = int;
#endif
inline constexpr Socket kNoSocket = static_cast<Socket>(-1);

// Waiting for a socket: -1 milliseconds waits without a limit.
enum class Wait { ready, timeout, failed };
Wait waitReadable(Socket s, int ms);
Wait waitWritable(Socket s, int ms);

// Lets up to `backlog` connections wait in the listener's queue (a listening socket may
// be given a new length at any time). A browser opens several connections at once, and
// a queue that is full makes the newcomer's system retry a second later.
void setBacklog(Socket listener, int backlog);

// Takes the next connection from `listener`, which the caller has seen readable. The new
// socket is not inherited by child processes. kNoSocket when there was none; then
// `outOfDescriptors` tells whether the process or system ran out of descriptors (the
// connection stays queued, so the caller pauses before trying again).
Socket acceptConnection(Socket listener, bool& outOfDescriptors);

// One receive: the byte count, 0 once the peer has closed its side, -1 on an error.
long receiveSome(Socket s, char* buf, std::size_t n);
// One send of up to n bytes: the byte count or -1. Never raises SIGPIPE.
long sendSome(Socket s, const char* buf, std::size_t n);
// Sends what fits into the socket's buffer now, without waiting; the count or -1.
long sendNoWait(Socket s, const char* buf, std::size_t n);
// Throws away the bytes that have already arrived, without waiting.
void discardPending(Socket s);
// Whether the peer has closed the connection (looked at without taking any data).
bool peerClosed(Socket s);

// Sends small writes at once instead of holding them back for the peer's delayed
// acknowledgement (TCP_NODELAY).
void setNoDelay(Socket s);
// The socket's own or its peer's address ("127.0.0.1") and port; "" and 0 when unknown.
enum class Side { own, peer };
void endpoint(Socket s, Side side, std::string& ip, int& port);

// Ends both directions of the connection; a thread waiting on it or reading wakes.
void shutdownSocket(Socket s);
void closeSocket(Socket s);

}  // namespace tarnovid::platform
