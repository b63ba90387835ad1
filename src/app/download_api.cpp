// The download and folder endpoints: /api/download starts the download job, /api/pickdir
// shows the folder dialog, /api/openfolder shows a folder in the file manager.
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "app/handlers.h"
#include "app/json_out.h"
#include "app/records_json.h"
#include "app/state.h"
#include "job/file_words.h"
#include "job/job.h"
#include "job/naming.h"
#include "platform/files.h"
#include "platform/folder_picker.h"
#include "platform/shell.h"
#include "settings/settings.h"
#include "util/wall_time.h"

namespace tarnovid::app {
namespace {

struct DownloadReq {
  std::string dir;
  std::vector<Clip> clips;
  std::string from;
  std::string to;
  bool clamp = false;
  bool merge = false;
};

void decodeInto(DownloadReq& r, const Json& v) {
  json::decodeFields(
      r, v,
      {TV_JSON_KEY(DownloadReq, dir, "Dir"), TV_JSON_KEY(DownloadReq, clips, "Clips"),
       TV_JSON_KEY(DownloadReq, from, "From"), TV_JSON_KEY(DownloadReq, to, "To"),
       TV_JSON_KEY(DownloadReq, clamp, "Clamp"), TV_JSON_KEY(DownloadReq, merge, "Merge")});
}

struct DirReq {
  std::string dir;
};

void decodeInto(DirReq& r, const Json& v) {
  json::decodeFields(r, v, {TV_JSON_KEY(DirReq, dir, "Dir")});
}

constexpr const char* kPickTitle = "Alege folderul unde se salveaza filmele";
// The folder is stored in the settings file, which is read and rewritten whole at every
// change; no system takes longer paths.
constexpr std::size_t kMaxDir = 4096;

// A page time with its seconds, as the browser sends a time field whose step allows
// them: "2024-03-05T07:05:30", perhaps with a fraction (".250"), which is dropped.
std::optional<WallTime> pageTimeWithSeconds(const std::string& text) {
  if (auto t = parsePageTime(text)) return t;
  if (text.size() < 19 || text[16] != ':') return std::nullopt;
  if (text.size() > 19 && text[19] != '.') return std::nullopt;
  for (std::size_t i = 20; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  const char a = text[17], b = text[18];
  if (a < '0' || a > '5' || b < '0' || b > '9') return std::nullopt;
  auto minute = parsePageTime(text.substr(0, 16));
  if (!minute) return std::nullopt;
  return addChecked(*minute, std::chrono::seconds((a - '0') * 10 + (b - '0')));
}

// A bound of the interval: the zero time (no bound) unless clamping is asked for and
// the text reads as a page time.
WallTime bound(bool clamp, const std::string& text) {
  if (!clamp) return kZeroTime;
  return pageTimeWithSeconds(text).value_or(kZeroTime);
}

// Why the folder could not be made, in the user's words.
std::string folderWords(const Err& e, const std::string& dir) {
  // A file where a folder of the path should be (or nothing where it cannot be made).
  if (e.kind == ErrKind::notFound || e.kind == ErrKind::exists)
    return "o parte a caii exista deja si nu e un folder";
  return fileWords(e, dir);
}

// Runs `task` on a thread of its own; the error when the system cannot start one.
Status startTask(std::function<void()> task) {
  try {
    std::thread(std::move(task)).detach();
    return {};
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "tarnovid: %s\n", e.what());
    return Err("nu pot porni descarcarea: sistemul nu mai are resurse (inchideti alte programe)");
  }
}

JobEnv productionEnv() {
  return JobEnv{reporter(), [](std::int64_t i) { return slot(i).nvr; }, clearRunning};
}

// Cameras of one name on two recorders of the same job would give files told apart only
// by a "_2": each such camera's name gets its recorder's slot ("Poarta NVR2"), which its
// files and log lines carry. The page shows the same names before the download.
void nameTwins(std::vector<Clip>& clips) {
  std::map<std::string, std::int64_t> slotOf;  // -1: more than one slot
  for (const Clip& c : clips) {
    auto [it, fresh] = slotOf.emplace(c.cam, c.nvr);
    if (!fresh && it->second != c.nvr) it->second = -1;
  }
  for (Clip& c : clips)
    if (slotOf[c.cam] == -1) c.cam += " NVR" + std::to_string(c.nvr + 1);
}

}  // namespace

void handleDownload(const Request& req, Reply& res) {
  // Element by element: the list may hold hundreds of thousands of rows.
  DownloadReq d = json::decodeBodyWithList(req.body, &DownloadReq::clips, "Clips");
  if (d.dir.size() > kMaxDir) return jsonOut(res, Err("Locatie salvare prea lunga"));
  // Windows would make such a folder under another name (or not at all), and every file
  // would then fail; the user types it anew instead.
  if (std::string why = windowsFolderProblem(d.dir); !why.empty()) return jsonOut(res, Err(why));
  // The check of running, the folder and the start of the job happen in one hold of
  // stateMu, so that of two requests that arrive together exactly one starts a job.
  Status began = beginJob([&]() -> Status {
    if (d.dir.empty() || d.clips.empty()) return Err("alege folderul si inregistrarile");
    Status made = platform::makeDirs(d.dir);
    if (!made && made.isIo()) return Err("nu pot crea folderul: " + folderWords(made.err(), d.dir));
    return made;
  });
  if (!began) return jsonOut(res, Err(began.error()));

  nameTwins(d.clips);
  JobInput in{d.dir, std::move(d.clips), bound(d.clamp, d.from), bound(d.clamp, d.to),
              d.merge ? JobMode::merge : JobMode::eachClip};
  if (Status st = startTask([in = std::move(in)] { downloadAll(in, productionEnv()); }); !st) {
    // No job will clear `running`, so it is cleared here, or no download could start again.
    setProg([](Progress& p) { p.running = false; });
    clearRunning();
    return jsonOut(res, Err(st.error()));
  }
  // Written here rather than on a thread of its own, which could still be writing while
  // the program ends; a small file, and a lost write is not reported.
  settings::saveDir(d.dir);
  jsonOk(res);
}

void handlePickDir(const Request&, Reply& res) {
  std::string dir = platform::nativePickDir(kPickTitle);
  JsonWriter w;
  w.beginObject().key("dir").str(dir).endObject();
  jsonOut(res, w.text());
}

void handleOpenFolder(const Request& req, Reply& res) {
  DirReq d = readBody<DirReq>(req);
  if (d.dir.empty()) return jsonOut(res, Err("alege mai intai folderul"));
  // Neither failure is reported: the file manager shows what it can.
  (void)platform::makeDirs(d.dir);
  platform::openFolder(d.dir);
  jsonOk(res);
}

}  // namespace tarnovid::app
