// The per-run secret that keeps other local programs and users away from the API.
//
// The loopback port is open to every process of the machine, and the Host/Origin guard
// only stops browsers. So each run makes a random secret, prints and opens the page
// address with it (".../?t=SECRET"), and every "/api/..." and "/live" request must carry
// it in one of three ways: the query parameter "t", the cookie that a page load with the
// right secret sets, or the header X-Tarnovid-Token (for scripts and tests).
//
// Pure functions apart from makeSecret; safe to call from any thread.
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

#include "util/result.h"

namespace tarnovid::app {

// 192 bits from the system's random source, as 48 lower-case hexadecimal digits.
Result<std::string> makeSecret();

// Equal texts, compared in time that depends only on their lengths, so the time of a
// refusal tells nothing about how much of a guess was right.
bool sameSecret(std::string_view given, std::string_view secret);

// The cookie's name. Cookies are not kept apart by port, so each run's name carries its
// port: two programs running at once keep their own cookies.
std::string cookieName(int port);

// The Set-Cookie value for a page load with the right secret: a session cookie that the
// page's script cannot read and that the browser sends only with requests the page
// itself makes (never with a request started from another site).
std::string secretCookie(const std::string& secret, int port);

// Whether the request carries `secret` in any of the three places. Any one match is
// enough: the page's live pictures use "t" for a time stamp and pass by the cookie.
bool carriesSecret(const httplib::Request& req, const std::string& secret, int port);

}  // namespace tarnovid::app
