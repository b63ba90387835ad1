// "/live" and "/play": one camera's picture as a multipart JPEG stream that FFmpeg makes from the
// recorder's RTSP stream. The request's thread relays it for as long as the picture
// lives; see live/relay.h.
#include "app/handlers.h"
#include "app/json_out.h"
#include "app/query.h"
#include "app/state.h"
#include "ffmpeg/ffmpeg.h"
#include "live/live_cmds.h"
#include "live/relay.h"
#include "live/rtsp_url.h"
#include "nvr/nvr.h"

namespace tarnovid::app {
namespace {

constexpr char kStreamType[] = "multipart/x-mixed-replace;boundary=nvrframe";
// How long a picture over the limit waits for a place: when the page restarts its
// pictures, the dropped ones take a moment to notice that their clients went.
constexpr std::chrono::milliseconds kWaitForPlace{2000};

void relayInto(const std::shared_ptr<LiveRelay>& relay, Reply& res) {
  res.contentType = kStreamType;
  res.stream = [relay](Sink& sink) {
    LiveRelay::Client client{[&sink](const char* p, std::size_t n) { return sink.write(p, n); },
                             [&sink] { return sink.writable(); }};
    return relay->run(client) != LiveRelay::End::client;
  };
  // The stream normally ends the relay itself; this covers a reply whose body is never
  // produced (a HEAD request, a connection lost before the body).
  res.finished = [relay] { relay->finish(); };
}

}  // namespace

void handleLive(const Request& req, Reply& res) {
  const std::int64_t idx = scanInt(req.param("nvr"));
  const std::int64_t ch = scanInt(req.param("ch"));
  const Quality q = req.param("q") == "main" ? Quality::main : Quality::sub;

  std::shared_ptr<Nvr> nvr = slot(idx).nvr;  // empty for an index outside 0 to 3
  if (!nvr || ch <= 0) return textOut(res, 400, "NVR neconectat");
  const std::string exe = findFFmpeg();
  if (exe.empty()) return textOut(res, 500, "ffmpeg lipseste");

  LiveTicket ticket = LiveTicket::take(kWaitForPlace);
  if (!ticket) return textOut(res, 503, "maxim 4 camere live odata");
  auto relay = LiveRelay::start(std::move(ticket), exe, liveArgs(q),
                                liveInput(rtspUrl(nvr->user(), nvr->pass(), nvr->host(), ch, q)));
  if (!relay) return textOut(res, 500, relay.error());
  relayInto(*relay, res);
}

// "/play": a recording from its start, relayed like a live picture (and counting among
// them), from the playback stream that its URI names, on the configured recorder.
void handlePlay(const Request& req, Reply& res) {
  const std::int64_t idx = scanInt(req.param("nvr"));
  std::shared_ptr<Nvr> nvr = slot(idx).nvr;
  if (!nvr) return textOut(res, 400, "NVR neconectat");
  const std::string url = playbackRtspUrl(nvr->user(), nvr->pass(), nvr->host(), req.param("uri"));
  if (url.empty()) return textOut(res, 400, "inregistrare necunoscuta");
  const std::string exe = findFFmpeg();
  if (exe.empty()) return textOut(res, 500, "ffmpeg lipseste");

  LiveTicket ticket = LiveTicket::take(kWaitForPlace);
  if (!ticket) return textOut(res, 503, "maxim 4 camere live odata");
  auto relay = LiveRelay::start(std::move(ticket), exe, liveArgs(Quality::sub), liveInput(url));
  if (!relay) return textOut(res, 500, relay.error());
  relayInto(*relay, res);
}

}  // namespace tarnovid::app
