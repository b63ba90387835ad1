// /api/search: the recordings of the ticked cameras in the page's interval, as rows for
// the recordings table.
//
// The page's clock may differ from a recorder's: each slot has an hour offset with
// page time = recorder time + offset. The interval is moved back by the offset before it
// is sent, and the times that come back are moved forward by it; the playback URI stays
// in the recorder's terms, since the download hands it back to the same recorder.
//
// The answer holds every row or none: the first failure ends the request.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "app/handlers.h"
#include "app/json_out.h"
#include "app/records_json.h"
#include "app/server.h"
#include "app/state.h"
#include "app/time_shift.h"
#include "job/naming.h"
#include "nvr/nvr.h"
#include "util/wall_time.h"

namespace tarnovid::app {
namespace {

struct CamRef {
  std::int64_t nvr = 0;
  int id = 0;
};

inline void decodeInto(CamRef& r, const Json& v) {
  json::decodeFields(r, v, {TV_JSON_KEY(CamRef, nvr, "Nvr"), TV_JSON_KEY(CamRef, id, "ID")});
}

struct SearchReq {
  std::vector<CamRef> cams;
  std::string from;
  std::string to;
  std::array<double, 4> offs{};
};

inline void decodeInto(SearchReq& r, const Json& v) {
  json::decodeFields(r, v,
                     {TV_JSON_KEY(SearchReq, cams, "Cams"), TV_JSON_KEY(SearchReq, from, "From"),
                      TV_JSON_KEY(SearchReq, to, "To"), TV_JSON_KEY(SearchReq, offs, "Offs")});
}

struct Row {
  Clip clip;
  std::string file;
};

// Hours as nanoseconds, truncated toward zero. Offsets beyond what 64 bits of
// nanoseconds hold (about 2.5 million hours) are held at the ends instead of overflowing.
Nanos offsetOf(double hours) {
  const double ns = std::trunc(hours * 3.6e12);
  if (std::isnan(ns)) return Nanos{0};
  if (ns >= 9.2233720368547758e18) return Nanos::max();
  if (ns <= -9.2233720368547758e18) return Nanos::min();
  return Nanos{static_cast<std::int64_t>(ns)};
}

std::string notConnected(std::int64_t slotIndex) {
  // slot + 1 without overflow: the page sends 0 to 3, but the body is outside input.
  const std::string shown = slotIndex == std::numeric_limits<std::int64_t>::max()
                                ? "9223372036854775808"
                                : std::to_string(slotIndex + 1);
  return "NVR " + shown + " nu e conectat";
}

// The name a camera is searched and saved under: its name in the slot's list (the last
// entry with that ID, as the list is read first to last), else "Camera" + ID.
std::string cameraName(const std::vector<Cam>& cams, int id) {
  std::string name = "Camera" + std::to_string(id);
  for (const Cam& c : cams)
    if (c.id == id) name = c.name;
  return name;
}

// The interval in the recorder's clock; an error when moving it leaves the time span.
Result<std::array<std::string, 2>> recorderInterval(WallTime from, WallTime to, Nanos d) {
  const Nanos back = d == Nanos::min() ? Nanos::max() : -d;
  const auto f = addChecked(from, back), t = addChecked(to, back);
  if (!f || !t) return Err("data/ora invalida");
  return std::array<std::string, 2>{isapiTime(*f), isapiTime(*t)};
}

Status searchOne(const CamRef& ref, WallTime from, WallTime to, const std::array<double, 4>& offs,
                 const http::Cancel& cancel, std::vector<Row>& rows) {
  const Slot s = slot(ref.nvr);  // a copy; the lock is not held from here on
  if (!s.nvr) return Err(notConnected(ref.nvr));
  const std::string name = cameraName(s.cams, ref.id);
  const Nanos d = offsetOf(offs[static_cast<std::size_t>(ref.nvr)]);
  auto interval = recorderInterval(from, to, d);
  if (!interval) return interval;
  auto clips = s.nvr->search(ref.id, name, (*interval)[0], (*interval)[1], cancel);
  if (!clips) return clips;
  for (Clip& c : *clips) {
    c.start = shift(c.start, d);
    c.end = shift(c.end, d);
    c.nvr = ref.nvr;
    std::string file = fileName(c.cam, c.start);
    rows.push_back(Row{std::move(c), std::move(file)});
  }
  return {};
}

std::string rowsJson(const std::vector<Row>& rows) {
  JsonWriter w;
  w.beginArray();
  for (const Row& r : rows) {
    w.beginObject();
    writeClipMembers(w, r.clip);
    w.key("file").str(r.file).endObject();
  }
  w.endArray();
  return w.text();
}

Result<std::string> search(const SearchReq& req, const http::Cancel& cancel) {
  const auto from = parsePageTime(req.from), to = parsePageTime(req.to);
  if (!from || !to) return Err("data/ora invalida");
  std::vector<Row> rows;
  for (const CamRef& ref : req.cams) {
    Status st = searchOne(ref, *from, *to, req.offs, cancel, rows);
    if (!st) return st;
  }
  return rowsJson(rows);
}

}  // namespace

void handleSearch(const Request& req, Reply& res) {
  // A search of a recorder that answers slowly is abandoned once the page has given up
  // on it (closed, or reloaded), instead of holding the recorder for nobody.
  jsonOut(res, search(readBody<SearchReq>(req), [] { return clientGone(); }));
}

}  // namespace tarnovid::app
