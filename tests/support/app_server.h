// The real loopback server, started once per test program on a thread of its own, and
// clients that talk to it over real HTTP with the Host header the guard expects.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>

namespace tarnovid::testing {

// Starts the server on first use; it serves until the test program ends.
int appPort();

// A client for the server; keep-alive on, no time-outs shorter than `timeoutSec`.
std::unique_ptr<httplib::Client> appClient(int timeoutSec = 120);

// POST `body` as JSON to `path` and return the response (fails the test on no answer).
httplib::Result appPost(const std::string& path, const std::string& body);
httplib::Result appGet(const std::string& path);

}  // namespace tarnovid::testing
