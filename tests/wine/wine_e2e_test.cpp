// The real Windows program (build-windows/tarnovid.exe, made by scripts/build-windows)
// under Wine, against the simulated recorders of this machine on 127.0.0.1, every FFmpeg
// run done by the FFmpeg built into the program: connections over HTTP and HTTPS with
// saved passwords, search, downloads into "C:\Filme ță" converted to MP4, an exact cut
// straight from the recording joined with the parts after it, an exact cut through the
// lifted copy in Matroska (of a recording served as MPEG-TS with 192-byte packets, which
// the cut's own key frame scan does not read), a live picture from the RTSP test server, the folder
// dialog on a virtual screen, and the quit that leaves no FFmpeg running. The recordings are marked
// (each frame carries its number, each second of sound begins with a tone), so the files
// are checked frame by frame as the Linux cut tests check theirs.
//
// The test runs in a network namespace of its own (tests/netns), where it has the RTSP
// port 554 to itself; Wine's sockets belong to its wineserver, which the first Wine
// process starts inside the namespace. Wine runs in a prefix of this build tree with a
// stand-in for the desktop's opener first on PATH, so no real browser starts; its
// wineserver and the virtual screen are stopped at the end. Without the Windows build the
// tests are skipped, unless TARNOVID_REQUIRE_WINDOWS is set (as the test command does),
// which turns that into a failure.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "live/live_support.h"
#include "media/keyframe_scan.h"
#include "platform/process.h"
#include "sim.h"
#include "support/fake_tools.h"
#include "support/media.h"
#include "support/picture_checks.h"
#include "support/program.h"
#include "support/temp_dir.h"
#include "util/json_read.h"
#include "util/json_writer.h"

namespace tarnovid {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::eventually;
using testing::expectPicture;

const fs::path kWinBuild = getenv("TARNOVID_WINDOWS_BUILD")
                               ? fs::path(getenv("TARNOVID_WINDOWS_BUILD"))
                               : fs::path(TARNOVID_SOURCE_DIR) / "build-windows";
const fs::path kPrefix = fs::path(TARNOVID_BINARY_DIR) / "wine-e2e";
const std::string kUser = "admin", kPass = "Parol\xc4\x83 ta!";
const std::string kFolder = "C:\\Filme \xc8\x9b\xc4\x83";  // "C:\Filme ță"

// Camera 1 of each recorder: three marked recordings of 40 s (1000 frames, a key frame
// every 10 s) at 06:59:30-07:00:10, 07:00:10-07:00:50 and 07:00:53-07:01:33.
constexpr int kRecordingStarts[] = {6 * 3600 + 59 * 60 + 30, 7 * 3600 + 10, 7 * 3600 + 53};
constexpr int kRecordingSeconds = 40;
constexpr int kKeyEvery = 10;

// The prefix's C: drive as seen from here.
fs::path driveC(const std::string& winPath) {
  std::string rest = winPath.substr(3);
  for (char& c : rest)
    if (c == '\\') c = '/';
  return kPrefix / "drive_c" / fs::u8path(rest);
}

// The files of a download folder but the job's report (raport_*), sorted.
std::vector<fs::path> filesIn(const std::string& winDir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(driveC(winDir)))
    if (!e.path().filename().string().starts_with("raport_")) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The output of a short command, or empty.
std::string run(const std::vector<std::string>& argv) {
  auto c = platform::Child::start(argv[0], {argv.begin() + 1, argv.end()}, platform::Output::pipe);
  if (!c) return {};
  std::string out;
  char buf[4096];
  for (long n; (n = (*c)->read(buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
  (void)(*c)->wait();
  return out;
}

// The first line a child writes, waiting at most `limit`; empty when none came.
std::string firstLine(platform::Child& c, std::chrono::seconds limit) {
  auto line = std::async(std::launch::async, [&c] {
    std::string s;
    char ch;
    while (c.read(&ch, 1) == 1 && ch != '\n') s += ch;
    return s;
  });
  if (line.wait_for(limit) != std::future_status::ready) {
    c.kill();  // the read ends with the child
    return {};
  }
  std::string s = line.get();
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

// Processes of this machine whose command line names `exe` and whose environment holds
// our Wine prefix.
int processesOf(const std::string& exe) {
  int n = 0;
  const std::string prefixVar = "WINEPREFIX=" + kPrefix.string();
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream cmd(e.path() / "cmdline"), env(e.path() / "environ");
    std::string c((std::istreambuf_iterator<char>(cmd)), {});
    std::string v((std::istreambuf_iterator<char>(env)), {});
    if (c.find(exe) != std::string::npos && v.find(prefixVar) != std::string::npos) ++n;
  }
  return n;
}

// A job's log holds no failed conversion, cut or join, and no file lost its sound.
void expectNoTrouble(const Json& log) {
  ASSERT_TRUE(log.is_array());
  for (const Json& line : log) {
    const std::string text = line.get<std::string>();
    EXPECT_EQ(text.find("esuat"), std::string::npos) << text;
    EXPECT_EQ(text.find("Atentie"), std::string::npos) << text;
  }
}

// Stands in for the page's pings while the test runs: the program ends by itself once its
// page has been silent for two minutes with no download running, which a test slowed down
// by a loaded machine would otherwise reach between two downloads.
class Pinger {
 public:
  explicit Pinger(std::function<void()> ping) : ping_(std::move(ping)) {
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lk(mu_);
      while (!done_) {
        lk.unlock();
        ping_();
        lk.lock();
        cv_.wait_for(lk, 3s, [this] { return done_; });
      }
    });
  }
  ~Pinger() {
    {
      std::lock_guard<std::mutex> lk(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::function<void()> ping_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

class WineProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(kWinBuild / "tarnovid.exe")) return;
    // A wineserver of this prefix left by an earlier run would serve this one too, with
    // its sockets in the network it was started in: it goes first.
    stopWine();
    // A virtual screen for the folder dialog; it tells its display number when ready. The
    // display lock files in /tmp are shared with every other X server of the machine, and
    // one started beside another test run's at times ends without a display: it is
    // started again, a few times at most.
    for (int tries = 0; tries < 3 && display_.empty(); ++tries) {
      if (xvfb_) (void)xvfb_->wait();
      auto x = platform::Child::start(
          "Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
          platform::Output::pipe);
      ASSERT_TRUE(x) << x.error();
      xvfb_ = *x;
      const std::string number = firstLine(*xvfb_, std::chrono::seconds(30));
      if (!number.empty()) display_ = ":" + number;
    }
    ASSERT_FALSE(display_.empty()) << "Xvfb gave no display";

    const std::string marked =
        testing::recording(testing::marked(testing::Codec::h264, kKeyEvery, kRecordingSeconds));
    ASSERT_FALSE(marked.empty());
    // The same recording remuxed into MPEG-TS with 192-byte packets (as Blu-ray and some
    // cameras write it) by this machine's FFmpeg, served for the cut
    // through the lifted copy. Video only: the TS muxer keeps G.711 only as a private data
    // stream, which no reader takes for sound.
    media_ = std::make_unique<testing::TempDir>();
    markedTs_ = (media_->path() / "marked.ts").string();
    Status remuxed = platform::run(
        "ffmpeg", {"-hide_banner", "-loglevel", "error", "-i", marked, "-map", "0:v", "-c", "copy",
                   "-f", "mpegts", "-mpegts_m2ts_mode", "1", markedTs_});
    ASSERT_TRUE(remuxed) << remuxed.error();
    // Two recorders: plain HTTP and HTTPS, with the same recordings.
    for (int i = 0; i < 2; ++i) {
      sim::DeviceConfig cfg;
      cfg.user = kUser;
      cfg.pass = kPass;
      cfg.https = i == 1;
      int k = 0;
      for (int begin : kRecordingStarts)
        cfg.recordings.push_back(
            {1, at(begin), at(begin + kRecordingSeconds), "r" + std::to_string(k++), 0, marked});
      // A large recording of generated bytes on the HTTP recorder, for the throughput.
      if (i == 0)
        cfg.recordings.push_back(
            {2, "2024-03-05T08:00:00Z", "2024-03-05T08:10:00Z", "big", kBigBytes, ""});
      devs_[i] = std::make_unique<sim::Device>(cfg);
      ASSERT_EQ(devs_[i]->start(), "");
    }

    fs::remove_all(driveC(kFolder));
    fs::remove_all(appDataTarnovid());
    // A copy unpacked by an earlier build would be run instead of this build's FFmpeg.
    fs::remove_all(userDir() / "Temp/Tarnovid");
    fs::remove_all(userDir() / "AppData/Local/Tarnovid");
    fs::remove(openedLog());
    // On Windows the browser that is installed opens .html files; a new Wine prefix has
    // no program for them, so the page file the program opens would go nowhere.
    {
      // On the program's display: the Wine processes it starts stay for the program.
      testing::ScopedEnv prefix("TARNOVID_WINEPREFIX", kPrefix.string());
      testing::ScopedEnv display("DISPLAY", display_);
      run({(kWinBuild / "wine-run").string(), "reg", "add", "HKCR\\.html", "/ve", "/d", "htmlfile",
           "/f"});
    }
    start();
  }

  static void TearDownTestSuite() {
    pinger_.reset();
    if (exe_) {
      exe_->kill();
      (void)exe_->wait();
    }
    // Everything this prefix still runs (services, a left-over FFmpeg) ends with its
    // wineserver.
    stopWine();
    if (xvfb_) {
      xvfb_->kill();
      (void)xvfb_->wait();
    }
    for (auto& d : devs_) d.reset();
    media_.reset();
  }

  void SetUp() override {
    if (!fs::exists(kWinBuild / "tarnovid.exe")) {
      if (getenv("TARNOVID_REQUIRE_WINDOWS")) FAIL() << "no " << kWinBuild / "tarnovid.exe";
      GTEST_SKIP() << "no Windows build: run scripts/build-windows";
    }
    ASSERT_TRUE(exe_) << "tarnovid.exe did not start";
  }

  static std::string at(int s) {
    char t[32];
    std::snprintf(t, sizeof t, "2024-03-05T%02d:%02d:%02dZ", s / 3600, s / 60 % 60, s % 60);
    return t;
  }

  static void stopWine() {
    if (!fs::exists(kPrefix)) return;
    testing::ScopedEnv prefix("WINEPREFIX", kPrefix.string());
    run({"wineserver", "-k"});
  }

  static fs::path openedLog() { return fs::path(TARNOVID_BINARY_DIR) / "wine-e2e-opened.log"; }

  // The user's folder in the prefix (Wine names it after the Unix user).
  static fs::path userDir() {
    const char* user = getenv("USER");
    return kPrefix / "drive_c/users" / (user ? user : "root");
  }
  static fs::path appDataTarnovid() { return userDir() / "AppData/Roaming/Tarnovid"; }

  static void start() {
    testing::ScopedEnv prefix("TARNOVID_WINEPREFIX", kPrefix.string());
    testing::ScopedEnv opened("TARNOVID_OPENED_LOG", openedLog().string());
    testing::ScopedEnv display("DISPLAY", display_);
    auto c =
        platform::Child::start((kWinBuild / "wine-run").string(),
                               {(kWinBuild / "tarnovid.exe").string()}, platform::Output::pipe);
    ASSERT_TRUE(c) << c.error();
    exe_ = *c;
    // A new prefix is made on the first start, which takes a while.
    const std::string line = firstLine(*exe_, std::chrono::seconds(180));
    const std::string lead = "Deschid http://127.0.0.1:";
    ASSERT_EQ(line.rfind(lead, 0), 0u) << line;
    port_ = std::stoi(line.substr(lead.size()));
    secret_ = line.substr(line.find("?t=") + 3);
    pinger_ = std::make_unique<Pinger>(
        [] { (void)client().Post("/api/ping", "{}", "application/json"); });
  }

  static httplib::Client client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(120);
    c.set_default_headers({{"X-Tarnovid-Token", secret_}});
    return c;
  }

  static Json post(const std::string& path, const std::string& body, int status = 200) {
    auto res = client().Post(path.c_str(), body, "application/json");
    EXPECT_TRUE(res) << path;
    if (!res) return {};
    EXPECT_EQ(res->status, status) << path << ": " << res->body;
    return json::parseWhole(res->body);
  }

  static Json get(const std::string& path) {
    auto res = client().Get(path.c_str());
    EXPECT_TRUE(res && res->status == 200) << path;
    return res ? json::parseWhole(res->body) : Json();
  }

  // `pass` empty: the saved password.
  static std::string connectBody(int slot, const std::string& pass = kPass) {
    JsonWriter w;
    w.beginObject().key("Idx").integer(slot).key("Host").str("127.0.0.1");
    w.key("Port").str(devs_[slot]->portText()).key("User").str(kUser).key("Pass").str(pass);
    w.key("Https").boolean(slot == 1).key("SavePass").boolean(true).endObject();
    return w.text();
  }

  // The rows of a search of camera `cam` of both slots (or slot 0 alone).
  static Json search(int cam, int slots, const std::string& from, const std::string& to) {
    std::string cams;
    for (int s = 0; s < slots; ++s)
      cams += (s ? "," : "") + std::string("{\"Nvr\":") + std::to_string(s) +
              ",\"ID\":" + std::to_string(cam) + "}";
    return post("/api/search", "{\"Cams\":[" + cams + "],\"From\":\"" + from + "\",\"To\":\"" + to +
                                   "\",\"Offs\":[0,0,0,0]}");
  }

  // Starts a download of `rows` and waits for the job's end; the seconds it took. The
  // lines the job logged go to `log`.
  static double download(const std::string& dir, const Json& rows, bool clamp, bool merge,
                         const std::string& from = "", const std::string& to = "",
                         Json* log = nullptr) {
    Json body = Json::object();
    body["Dir"] = dir;
    body["Clips"] = rows;
    body["From"] = from;
    body["To"] = to;
    body["Clamp"] = clamp;
    body["Merge"] = merge;
    const auto t0 = Clock::now();
    EXPECT_EQ(post("/api/download", body.dump()).dump(), "{\"ok\":true}");
    const auto limit = t0 + std::chrono::seconds(300);
    for (;;) {
      Json p = get("/api/progress");
      if (p.is_object() && !p["running"].get<bool>()) {
        if (log) *log = p["log"];
        break;
      }
      if (Clock::now() > limit) {
        ADD_FAILURE() << "the job did not end: " << p.dump();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
  }

  // The program's visible windows on the virtual screen (its dialogs).
  static std::vector<std::string> windows() {
    testing::ScopedEnv display("DISPLAY", display_);
    std::istringstream out(
        run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(exe_->pid())}));
    std::vector<std::string> ids;
    for (std::string id; std::getline(out, id);)
      if (!id.empty()) ids.push_back(id);
    return ids;
  }

  // Opens the folder dialog, sends it `keys` (xdotool's names, one at a time, in order)
  // and returns the folder it answered, or nullopt when it did not answer.
  static std::optional<std::string> pickWith(const std::vector<std::string>& keys) {
    // The dialog of a pick before is closed when its answer comes, but its window may
    // still be on the screen a moment longer: the keys must reach this pick's own.
    EXPECT_TRUE(eventually([] { return windows().empty(); }, 30s)) << "an old dialog stays";
    auto pick = std::async(std::launch::async, [] { return get("/api/pickdir"); });
    std::vector<std::string> shown;
    EXPECT_TRUE(eventually([&] { return !(shown = windows()).empty(); }, 60s))
        << "no dialog appeared";
    if (!shown.empty()) {
      EXPECT_EQ(shown.size(), 1u);
      testing::ScopedEnv display("DISPLAY", display_);
      run({"timeout", "60", "xdotool", "windowfocus", "--sync", shown[0]});
      // One key a command: each is taken in turn by the dialog, which expands a folder
      // of the tree before it reads the next key.
      for (const std::string& k : keys) run({"xdotool", "key", "--window", shown[0], k});
    }
    if (pick.wait_for(60s) != std::future_status::ready) return std::nullopt;
    Json answer = pick.get();
    return answer.is_object() ? answer["dir"].get<std::string>() : std::string("?");
  }

  static constexpr std::int64_t kBigBytes = 256 << 20;
  static inline std::shared_ptr<platform::Child> xvfb_, exe_;
  static inline std::string display_, secret_;
  static inline int port_ = 0;
  static inline std::unique_ptr<Pinger> pinger_;
  static inline std::unique_ptr<sim::Device> devs_[2];
  static inline std::unique_ptr<testing::TempDir> media_;
  static inline std::string markedTs_;
};

// One run of the program, in order: the steps build on each other.
TEST_F(WineProgram, ConnectSearchDownloadCutJoinLiveAndQuit) {
  // Connections over HTTP and HTTPS; the passwords are kept with DPAPI, never handed
  // back, and come back for a connect with an empty password.
  for (int slot = 0; slot < 2; ++slot) {
    Json r = post("/api/connect", connectBody(slot));
    ASSERT_TRUE(r.is_object()) << r.dump();
    ASSERT_EQ(r["cams"].size(), 2u) << r.dump();
  }
  Json cfg = get("/api/config");
  for (int slot = 0; slot < 2; ++slot) {
    EXPECT_EQ(cfg["nvr"][slot]["pass"], "");
    EXPECT_EQ(cfg["nvr"][slot]["passSaved"], true);
    Json r = post("/api/connect", connectBody(slot, ""));
    ASSERT_TRUE(r.is_object()) << r.dump();
    EXPECT_EQ(r["cams"].size(), 2u) << r.dump();
  }
  const fs::path cfgFile = appDataTarnovid() / "config.json";
  Json stored = json::parseWhole(testing::fileBytes(cfgFile.string()));
  ASSERT_TRUE(stored.is_object()) << cfgFile;
  for (int slot = 0; slot < 2; ++slot) {
    const std::string pass = stored["nvr"][slot]["pass"];
    EXPECT_FALSE(pass.empty());
    EXPECT_EQ(pass.find(kPass), std::string::npos);
  }

  // Search both recorders, download camera 1's recordings one file each: every file is
  // the whole recording as H.264 and AAC, its sound in step.
  Json rows = search(1, 2, "2024-03-05T06:59", "2024-03-05T07:02");
  ASSERT_EQ(rows.size(), 6u) << rows.dump();
  Json log;
  download(kFolder, rows, false, false, "", "", &log);
  expectNoTrouble(log);
  std::vector<fs::path> mp4s;
  for (const fs::path& f : filesIn(kFolder))
    if (f.extension() == ".mp4") mp4s.push_back(f);
  EXPECT_EQ(mp4s.size(), 6u);
  for (const fs::path& f : mp4s) {
    SCOPED_TRACE(f);
    testing::MediaInfo m = testing::probeMedia(f.string());
    EXPECT_EQ(m.format.rfind("mov,mp4", 0), 0u);
    EXPECT_EQ(m.videoCodec, "h264");
    EXPECT_EQ(m.audioCodec, "aac");
    expectPicture(f.string(), {{0, kRecordingSeconds * testing::kFps}});
  }
  // The browser opener went through rundll32 and Wine's winebrowser to the stand-in,
  // which may take a while after the address line. It got a page file in the user's
  // own folder that forwards to the address, never the address itself.
  const std::string address = "http://127.0.0.1:" + std::to_string(port_) + "/?t=" + secret_;
  EXPECT_TRUE(eventually(
      [] {
        std::error_code ec;
        return fs::file_size(openedLog(), ec) > 0 && !ec;
      },
      60s));
  const std::string opened = testing::fileBytes(openedLog().string());
  EXPECT_EQ(opened.find(secret_), std::string::npos) << opened;
  EXPECT_NE(opened.find("tarnovid-"), std::string::npos) << opened;
  std::vector<fs::path> pages;
  for (const auto& e : fs::directory_iterator(userDir() / "AppData/Local/Tarnovid"))
    if (e.path().extension() == ".html") pages.push_back(e.path());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(opened.find(pages[0].filename().string()), std::string::npos) << opened;
  EXPECT_NE(testing::fileBytes(pages[0].string()).find("0;url=" + address + "\""),
            std::string::npos);

  // The HTTP recorder's three recordings cut exactly to 07:00-07:01 and joined into one
  // file, in a subfolder, so the settings file is written again. The first part is cut
  // straight from its recording (its start, 30 s in, is a key frame); the second is
  // whole; the third ends 7 s in.
  const std::string joined = kFolder + "\\\xc3\xaembinate";  // "...\îmbinate"
  Json one = search(1, 1, "2024-03-05T07:00", "2024-03-05T07:01");
  ASSERT_EQ(one.size(), 3u);
  download(joined, one, true, true, "2024-03-05T07:00", "2024-03-05T07:01", &log);
  expectNoTrouble(log);
  std::vector<fs::path> parts = filesIn(joined);
  ASSERT_EQ(parts.size(), 1u) << "only the joined file stays";
  EXPECT_EQ(testing::probeMedia(parts[0].string()).audioCodec, "aac");
  expectPicture(parts[0].string(), {{30 * testing::kFps, 10 * testing::kFps},
                                    {0, kRecordingSeconds * testing::kFps},
                                    {0, 7 * testing::kFps}});

  // The settings are saved beside the job; the file holds the new folder once that save
  // is done, and no temporary of it stays.
  EXPECT_TRUE(eventually([&] {
    stored = json::parseWhole(testing::fileBytes(cfgFile.string()));
    return stored.is_object() && stored["dir"] == joined;
  }));
  EXPECT_EQ(stored["nvr"][1]["https"], true);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(appDataTarnovid()))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"config.json"}) << "no settings temporary stays";

  // A cut of 07:01-07:02 out of the third recording (07:00:53-07:01:33), served now as
  // its MPEG-TS copy (video only, see the set-up). The key frame scan reads only
  // 188-byte transport stream packets, so the cut enters the copy 4 s before its start, 3 s in;
  // FFmpeg begins with the key frame at 10 s, after the start, and the cut goes through
  // the lifted copy in Matroska, in which FFmpeg finds the key frame at 0 s. The file has
  // no sound, so none is looked for.
  ASSERT_EQ(keyFrameBefore(markedTs_, 7), std::nullopt) << "the cut would not need the lift";
  devs_[0]->configure([](sim::DeviceConfig& c) { c.recordings[2].file = markedTs_; });
  const std::string cut = kFolder + "\\t\xc4\x83iat";  // "...\tăiat"
  Json third = search(1, 1, "2024-03-05T07:01", "2024-03-05T07:02");
  ASSERT_EQ(third.size(), 1u) << third.dump();
  download(cut, third, true, false, "2024-03-05T07:01", "2024-03-05T07:02", &log);
  expectNoTrouble(log);
  std::vector<fs::path> cutFiles = filesIn(cut);
  ASSERT_EQ(cutFiles.size(), 1u);
  expectPicture(cutFiles[0].string(), {{7 * testing::kFps, 33 * testing::kFps}}, 33);

  // The same cut out of recordings as cameras record them and FFmpeg's own muxers put them
  // together (pictures in decoding order, a time stamp only on some packets): straight from
  // the recording, or from the copy the scan writes with a stamp on every picture, with the
  // sound made AAC. The file ends with the pictures its last B-frames are decoded from.
  const struct {
    const char* name;
    testing::Codec codec;
    testing::Mux mux;
    int bframes;
  } muxed[] = {
      {"H.265 in a program stream", testing::Codec::h265, testing::Mux::ffmpegPs, 4},
      {"H.264 with 2 B-frames in a program stream", testing::Codec::h264, testing::Mux::ffmpegPs,
       2},
      {"H.265 in a transport stream", testing::Codec::h265, testing::Mux::ffmpegTs, 4},
  };
  for (const auto& m : muxed) {
    SCOPED_TRACE(m.name);
    testing::MediaSpec spec = testing::marked(m.codec, kKeyEvery, kRecordingSeconds);
    spec.mux = m.mux;
    spec.bframes = m.bframes;
    const std::string rec = testing::recording(spec);
    ASSERT_FALSE(rec.empty());
    devs_[0]->configure([&](sim::DeviceConfig& c) { c.recordings[2].file = rec; });
    fs::remove_all(driveC(cut));
    download(cut, third, true, false, "2024-03-05T07:01", "2024-03-05T07:02", &log);
    expectNoTrouble(log);
    cutFiles.clear();
    for (const fs::path& f : filesIn(cut))
      if (f.extension() == ".mp4") cutFiles.push_back(f);
    ASSERT_EQ(cutFiles.size(), 1u);
    EXPECT_EQ(testing::probeMedia(cutFiles[0].string()).audioCodec, "aac");
    expectPicture(cutFiles[0].string(), {{7 * testing::kFps, 33 * testing::kFps}}, 0,
                  m.bframes - 1);
  }

  // Throughput: a large download of generated bytes (FFmpeg cannot convert it, which is
  // logged and leaves the file), against the Linux program in the same run.
  Json big = search(2, 1, "2024-03-05T08:00", "2024-03-05T09:00");
  ASSERT_EQ(big.size(), 1u);
  double secs = download(kFolder + "\\mare", big, false, false);
  std::printf("Windows under Wine: %d MiB in %.2f s, %.0f MiB/s\n", int(kBigBytes >> 20), secs,
              double(kBigBytes >> 20) / secs);
  RecordProperty("wine_mib_per_s", int(double(kBigBytes >> 20) / secs));
  fs::remove_all(driveC(kFolder + "\\mare"));
  {
    testing::Program linux;
    httplib::Client c = linux.client();
    c.set_read_timeout(120);
    ASSERT_TRUE(c.Post("/api/connect", connectBody(0), "application/json"));
    auto found = c.Post("/api/search",
                        R"({"Cams":[{"Nvr":0,"ID":2}],"From":"2024-03-05T08:00",)"
                        R"("To":"2024-03-05T09:00","Offs":[0,0,0,0]})",
                        "application/json");
    ASSERT_TRUE(found && found->status == 200);
    testing::TempDir out;
    Json body = Json::object();
    body["Dir"] = out.str();
    body["Clips"] = json::parseWhole(found->body);
    const auto t0 = Clock::now();
    ASSERT_TRUE(c.Post("/api/download", body.dump(), "application/json"));
    for (auto limit = t0 + std::chrono::seconds(300); Clock::now() < limit;) {
      auto p = c.Get("/api/progress");
      if (p && json::parseWhole(p->body)["running"] == false) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    double linuxSecs = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("Linux: %d MiB in %.2f s, %.0f MiB/s\n", int(kBigBytes >> 20), linuxSecs,
                double(kBigBytes >> 20) / linuxSecs);
    RecordProperty("linux_mib_per_s", int(double(kBigBytes >> 20) / linuxSecs));
  }

  // A live picture: FFmpeg gets the camera's address on its standard input, reads the
  // RTSP test server's sub-stream (704x576) with the saved password and sends it as
  // JPEG pictures 640 wide; when the page drops the picture, that FFmpeg ends.
  {
    testing::RtspSource rtsp(kUser, kPass);
    ASSERT_TRUE(rtsp.ready());
    testing::StreamClient s(port_, secret_, "/live?nvr=0&ch=1&q=sub");
    EXPECT_EQ(s.status, 200);
    EXPECT_TRUE(
        s.readUntil([](const std::string& b) { return testing::parseParts(b).size() >= 2; }, 60s))
        << "no pictures; got " << s.body.size() << " bytes";
    for (const testing::Part& p : testing::parseParts(s.body)) {
      EXPECT_EQ(p.contentType, "image/jpeg");
      EXPECT_EQ(testing::jpegWidth(p.data), 640);
    }
    EXPECT_EQ(processesOf("ffmpeg.exe"), 1);
    s.disconnect();
    EXPECT_TRUE(eventually([] { return processesOf("ffmpeg.exe") == 0; }, 30s))
        << "the live FFmpeg outlived its picture";
  }

  // The folder dialog on the virtual screen: Escape cancels it; with the keyboard, the
  // tree's "My Computer", its drive C: and in it "Filme ță" are chosen (the dialog takes
  // no typed path under Wine). "m" and "F" are the first letters of the only entries of
  // their level that begin so.
  EXPECT_EQ(pickWith({"Escape"}), "");
  EXPECT_EQ(pickWith({"m", "Right", "Right", "Right", "Right", "F", "Return"}), kFolder);

  // Quit: the program ends and leaves no FFmpeg behind.
  pinger_.reset();
  post("/api/quit", "{}");
  auto ended = std::async(std::launch::async, [] { return exe_->wait(); });
  ASSERT_EQ(ended.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(ended.get());
  exe_.reset();
  EXPECT_EQ(processesOf("ffmpeg.exe"), 0);
  EXPECT_EQ(processesOf("tarnovid.exe"), 0);
}

}  // namespace
}  // namespace tarnovid
