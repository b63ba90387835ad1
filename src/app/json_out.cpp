#include "app/json_out.h"

#include "util/json_writer.h"

namespace tarnovid::app {

void jsonOut(httplib::Response& res, const Result<std::string>& json) {
  if (json) {
    res.status = 200;
    res.set_content(*json + "\n", "application/json");
    return;
  }
  JsonWriter w;
  w.beginObject().key("error").str(json.error()).endObject();
  res.status = 400;
  res.set_content(w.text() + "\n", "application/json");
}

void jsonOk(httplib::Response& res) {
  JsonWriter w;
  w.beginObject().key("ok").boolean(true).endObject();
  jsonOut(res, w.text());
}

void textOut(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

}  // namespace tarnovid::app
