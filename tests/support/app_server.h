// The real loopback server, started once per test program on a thread of its own, and
// clients that talk to it over real HTTP with the Host header the guard expects and the
// run's secret in the X-Tarnovid-Token header.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>

namespace tarnovid::testing {

// The header that carries the secret for scripts and tests.
inline constexpr char kTokenHeader[] = "X-Tarnovid-Token";

// Starts the server on first use; it serves until the test program ends.
int appPort();
// The server's secret.
std::string appSecret();

// A client for the server that carries the secret (a request that sets its own
// X-Tarnovid-Token keeps that one); keep-alive on, no time-outs shorter than `timeoutSec`.
std::unique_ptr<httplib::Client> appClient(int timeoutSec = 120);
// The same without the secret: what any other program of the machine can send.
std::unique_ptr<httplib::Client> anonymousClient(int timeoutSec = 120);

// POST `body` as JSON to `path` and return the response (fails the test on no answer).
httplib::Result appPost(const std::string& path, const std::string& body);
httplib::Result appGet(const std::string& path);

}  // namespace tarnovid::testing
