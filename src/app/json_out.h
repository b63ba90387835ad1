// jsonOut: how every "/api/" handler answers. Content-Type "application/json"; on
// success status 200 and the JSON text; on failure status 400 and {"error": text}.
// The body is always the JSON text followed by one line feed. textOut: a refusal outside
// the API.
#pragma once

#include <string>

#include "app/handlers.h"
#include "util/json_read.h"
#include "util/result.h"

namespace tarnovid::app {

// `json` is an encoded JSON text (from JsonWriter).
void jsonOut(Reply& res, const Result<std::string>& json);

// {"ok":true}
void jsonOk(Reply& res);

// `text` and a line feed as "text/plain; charset=utf-8", which a browser must not sniff
// as another type.
void textOut(Reply& res, int status, const std::string& text);

// The body read as the request record R by the shared body rule (util/json_read.h).
template <class R>
R readBody(const Request& req) {
  return json::decodeBody<R>(req.body);
}

}  // namespace tarnovid::app
