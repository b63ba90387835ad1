// What a failed exchange with a recorder means, in the user's words: the kinds of
// failure the transport tells apart, and the Romanian sentence for each, with what to do.
// The transport's own text (a library's English) never reaches the user; it goes to the
// program's standard error for a developer.
//
// Thread-safety: pure functions; safe on any thread.
#pragma once

#include <string>

namespace tarnovid::net {

enum class Failure {
  badAddress,    // no address, or one that makes no URL
  nameNotFound,  // the host name does not resolve
  refused,       // nothing listens on the port
  unreachable,   // the address does not answer on the network
  timedOut,      // connected (or trying) but no answer in time
  reset,         // the recorder closed the connection without an answer
  httpsOnPlain,  // HTTPS ticked, the port speaks plain HTTP
  plainOnHttps,  // HTTPS not ticked, the port speaks HTTPS
  tls,           // the HTTPS handshake failed otherwise (certificate, old ciphers)
  brokenAnswer,  // an answer that is not HTTP
  cutMidAnswer,  // the connection broke while the answer was coming
  other,
};

// The sentence for a failure talking to `hostPort` ("192.168.1.64:80"); `detail` is a
// number the developer may want beside it (the transport's code), 0 for none.
std::string words(Failure f, const std::string& hostPort, int detail = 0);

// "host:port" of an "http://host:port/..." URL (the text between "://" and the path).
std::string hostPortOf(const std::string& url);

}  // namespace tarnovid::net
