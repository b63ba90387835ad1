// The NVR slot endpoints: /api/connect fills a slot, /api/removenvr empties one and
// /api/config hands the remembered fields to the page. A connect answers the cameras, the
// recorder's clock and zone, and the hour offset that makes its search times read as this
// machine's clock (page time = recorder time + offset), judged from its clock, its zone
// and, when the zone leaves a doubt, the newest recording of its first camera. stateMu is taken
// only inside app::slot()/setSlot(), never across a request to the recorder or a settings access.
#include "app/nvr_api.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/handlers.h"
#include "app/json_out.h"
#include "app/records_json.h"
#include "app/server.h"
#include "app/state.h"
#include "nvr/clock.h"
#include "nvr/net_words.h"
#include "nvr/nvr.h"
#include "platform/local_zone.h"
#include "settings/settings.h"
#include "util/json_writer.h"
#include "util/utf8.h"
#include "util/wall_time.h"

namespace tarnovid::app {
namespace {

// `idx` is 64-bit so that a huge slot number is refused rather than wrapped.
struct ConnectReq {
  std::int64_t idx = 0;
  std::string host;
  std::string port;
  std::string user;
  std::string pass;
  bool https = false;
  bool savePass = false;
};

void decodeInto(ConnectReq& r, const Json& v) {
  json::decodeFields(
      r, v,
      {TV_JSON_KEY(ConnectReq, idx, "Idx"), TV_JSON_KEY(ConnectReq, host, "Host"),
       TV_JSON_KEY(ConnectReq, port, "Port"), TV_JSON_KEY(ConnectReq, user, "User"),
       TV_JSON_KEY(ConnectReq, pass, "Pass"), TV_JSON_KEY(ConnectReq, https, "Https"),
       TV_JSON_KEY(ConnectReq, savePass, "SavePass")});
}

struct IdxReq {
  std::int64_t idx = 0;
};

void decodeInto(IdxReq& r, const Json& v) {
  json::decodeFields(r, v, {TV_JSON_KEY(IdxReq, idx, "Idx")});
}

// The longest fields that reach the settings file, which is read and rewritten whole at
// every change: a longer one is refused before anything is stored.
constexpr std::size_t kMaxHost = 255;  // the longest DNS name
constexpr std::size_t kMaxPort = 16;
constexpr std::size_t kMaxCredential = 256;

Status checkLengths(const std::string& host, const std::string& port, const ConnectReq& r) {
  if (host.size() > kMaxHost) return Err("IP prea lung");
  if (port.size() > kMaxPort) return Err("Port prea lung");
  if (r.user.size() > kMaxCredential) return Err("Utilizator prea lung");
  if (r.pass.size() > kMaxCredential) return Err("Parola prea lunga");
  return {};
}

using SteadyClock = std::chrono::steady_clock;

std::atomic<std::int64_t> connectLimitMs{15000};

// Gives up a connect's wait on the recorder when the page's request has gone (the page
// aborts a connect when "Conectare" is pressed again) or when the limit has passed.
class ConnectWait {
 public:
  ConnectWait() { restart(); }
  void restart() { deadline_ = SteadyClock::now() + std::chrono::milliseconds(connectLimitMs); }
  http::Cancel cancel() const {
    return [this] { return clientGone() || SteadyClock::now() >= deadline_; };
  }
  // The words for a connect that was given up, once its operation said Err::stopped().
  Err why(const std::string& hostPort) const {
    if (clientGone()) return Err("conectare anulata");
    return Err("NVR (" + hostPort + ") nu a raspuns in " +
               std::to_string((connectLimitMs + 999) / 1000) +
               " s; verificati adresa, portul si ca NVR-ul e pornit, apoi conectati din nou");
  }

 private:
  SteadyClock::time_point deadline_;
};

// The recorder's clock and zone, and the hour offset proposed for the slot.
struct ClockAnswer {
  std::string shown;  // "05.03.2024 07:08", or empty
  std::string zone;   // "UTC+02:00", or empty when unknown
  double offset = 0;  // hours, whole or half; 0 when it cannot be told
};

// This machine's local clock now, as the page shows times.
WallTime pageNow() {
  const auto now = std::chrono::system_clock::now();
  const std::int64_t secs =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return WallTime{std::chrono::seconds(secs + 60LL * platform::localOffsetMinutes(secs))};
}

// The end of the newest recording of `cam` about now, by one short search over the span
// in which "now" lies whether the recorder answers in its local time or in UTC.
std::optional<WallTime> newestEnd(Nvr& nvr, const Cam& cam, WallTime local, int zone,
                                  const http::Cancel& cancel) {
  using std::chrono::hours;
  using std::chrono::minutes;
  const WallTime utc = local - minutes(zone);
  const WallTime from = std::min(local, utc) - hours(2), to = std::max(local, utc) + hours(1);
  auto clips = nvr.search(cam.id, cam.name, isapiTime(from), isapiTime(to), cancel);
  if (!clips) return std::nullopt;
  std::optional<WallTime> newest;
  for (const Clip& c : *clips) {
    const auto end = parseIsapiTime(c.end);
    if (end && (!newest || *end > *newest)) newest = end;
  }
  return newest;
}

ClockAnswer readClock(Nvr& nvr, const std::vector<Cam>& cams, const http::Cancel& cancel) {
  const RecorderClock clock = nvr.readClock(cancel);
  ClockAnswer a;
  a.shown = clockDisplay(clock.localTime, clock.timeZone);
  OffsetClues clues;
  clues.recorderNow = clockDigits(clock.localTime);
  clues.zone = zoneMinutes(clock.localTime, clock.timeZone);
  if (!clues.zone) return a;
  a.zone = zoneText(*clues.zone);
  if (clues.recorderNow && *clues.zone != 0 && !cams.empty())
    clues.newestEnd = newestEnd(nvr, cams.front(), *clues.recorderNow, *clues.zone, cancel);
  clues.pageNow = pageNow();
  a.offset = proposeOffset(clues).value_or(0);
  return a;
}

std::string connectAnswer(const std::vector<Cam>& cams, const ClockAnswer& clock) {
  JsonWriter w;
  w.beginObject().key("cams").beginArray();
  for (const Cam& c : cams) writeJson(w, c);
  w.endArray().key("nvrTime").str(clock.shown).key("offset").number(clock.offset);
  w.key("zone").str(clock.zone).endObject();
  return w.text();
}

// The password to connect with: the one typed, or, when none is typed and "Salveaza
// parola" is ticked, the one saved for the slot, which the page never sees. A saved
// password goes only to the address and user it was saved for.
std::string passwordFor(int idx, const ConnectReq& r, const std::string& host) {
  if (!r.pass.empty() || !r.savePass) return r.pass;
  const NvrCfg saved = settings::loadConfigPlain().nvr[static_cast<std::size_t>(idx)];
  if (saved.host != host || saved.user != r.user) return r.pass;
  return saved.pass;
}

}  // namespace

void TEST_setConnectLimit(std::chrono::milliseconds limit) { connectLimitMs = limit.count(); }

void handleConnect(const Request& req, Reply& res) {
  ConnectReq r = readBody<ConnectReq>(req);
  if (r.idx < 0 || r.idx > 3) return jsonOut(res, Err("NVR invalid"));
  const int idx = static_cast<int>(r.idx);
  // Addresses pasted from documents and chat programs often carry no-break or
  // ideographic spaces, not only ASCII blanks.
  const std::string host(utf8::trimSpace(r.host)), port(utf8::trimSpace(r.port));
  if (Status st = checkLengths(host, port, r); !st) return jsonOut(res, Err(st.error()));

  // Remembered before the recorder is contacted, so the fields survive a failed connect.
  NvrCfg fields;
  fields.host = host;
  fields.port = port;
  fields.user = r.user;
  fields.https = r.https;
  fields.savePass = r.savePass;
  const std::string pass = passwordFor(idx, r, host);
  settings::saveNvrCfg(idx, pass, fields);

  if (host.empty()) return jsonOut(res, Err(net::words(net::Failure::badAddress, "")));
  std::shared_ptr<Nvr> nvr = newNvr(host, port, r.user, pass, r.https);
  ConnectWait wait;
  Result<std::vector<Cam>> cams = nvr->cameras(wait.cancel());
  // On failure the slot keeps what it held.
  if (!cams) return jsonOut(res, cams.isStopped() ? wait.why(host + ":" + port) : cams.err());
  setSlot(idx, Slot{nvr, *cams});
  // The clock and the check of the zone get a wait of their own; their failure is no
  // failure of the connect.
  wait.restart();
  jsonOut(res, connectAnswer(*cams, readClock(*nvr, *cams, wait.cancel())));
}

void handleRemoveNvr(const Request& req, Reply& res) {
  IdxReq r = readBody<IdxReq>(req);
  // Slot 0 (NVR 1) always stays: the page has no remove button for it.
  if (r.idx >= 1 && r.idx <= 3) {
    const int idx = static_cast<int>(r.idx);
    setSlot(idx, Slot{});
    settings::saveNvrCfg(idx, "", NvrCfg{});
  }
  jsonOk(res);
}

// The settings as the page shows them. No password leaves the program: each slot gives
// "pass" empty and "passSaved" telling whether one is saved.
void handleConfig(const Request&, Reply& res) {
  const Config c = settings::loadConfigPlain();
  JsonWriter w;
  w.beginObject().key("dir").str(c.dir).key("nvr").beginArray();
  for (const NvrCfg& n : c.nvr) {
    w.beginObject().key("host").str(n.host).key("port").str(n.port).key("user").str(n.user);
    w.key("https").boolean(n.https).key("savePass").boolean(n.savePass);
    w.key("pass").str("").key("passSaved").boolean(!n.pass.empty()).endObject();
  }
  // The program's version, shown by the page, as the last key.
  w.endArray().key("version").str(TARNOVID_VERSION).endObject();
  jsonOut(res, w.text());
}

}  // namespace tarnovid::app
