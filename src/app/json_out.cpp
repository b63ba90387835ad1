/*
 * Fills a Reply with status, content type and a finished text body; JSON answers go through
 * jsonOut, where a failed Result becomes an error object with status 400.
 */
#include "app/json_out.h"

#include "util/json_writer.h"

namespace tarnovid::app {

void jsonOut(Reply& res, const Result<std::string>& json) {
  if (json) {
    res.status = 200;
    res.content(*json + "\n", "application/json");
    return;
  }
  JsonWriter w;
  w.beginObject().key("error").str(json.error()).endObject();
  res.status = 400;
  res.content(w.text() + "\n", "application/json");
}

void jsonOk(Reply& res) {
  JsonWriter w;
  w.beginObject().key("ok").boolean(true).endObject();
  jsonOut(res, w.text());
}

void textOut(Reply& res, int status, const std::string& text) {
  res.status = status;
  res.content(text + "\n", "text/plain; charset=utf-8");
}

}  // namespace tarnovid::app
