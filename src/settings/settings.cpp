#include "settings/settings.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/files.h"
#include "platform/local_zone.h"
#include "platform/paths.h"
#include "settings/password.h"
#include "util/mutex.h"
#include "util/wall_time.h"

namespace tarnovid {

void decodeInto(NvrCfg& c, const Json& v) {
  json::decodeFields(
      c, v,
      {TV_JSON_KEY(NvrCfg, host, "host"), TV_JSON_KEY(NvrCfg, port, "port"),
       TV_JSON_KEY(NvrCfg, user, "user"), TV_JSON_KEY(NvrCfg, https, "https"),
       TV_JSON_KEY(NvrCfg, savePass, "savePass"), TV_JSON_KEY(NvrCfg, pass, "pass")});
}

void decodeInto(Config& c, const Json& v) {
  json::decodeFields(c, v, {TV_JSON_KEY(Config, dir, "dir"), TV_JSON_KEY(Config, nvr, "nvr")});
}

void writeJson(JsonWriter& w, const Config& c) {
  w.beginObject().key("dir").str(c.dir).key("nvr").beginArray();
  for (const NvrCfg& n : c.nvr) {
    w.beginObject().key("host").str(n.host).key("port").str(n.port).key("user").str(n.user);
    w.key("https").boolean(n.https).key("savePass").boolean(n.savePass);
    w.key("pass").str(n.pass).endObject();
  }
  w.endArray().endObject();
}

namespace settings {
namespace {

constexpr char kFolderName[] = "Tarnovid";
constexpr char kFileName[] = "config.json";
// The file holds four slots and a folder, a few kilobytes; anything far larger is not a
// settings file of ours, reads as damaged and is replaced by the next change.
constexpr std::size_t kMaxFileBytes = 1 << 20;
// What a killed write leaves behind: the settings file's temporary and the temporary of a
// password key being made (platform/protect). A write takes milliseconds; one this old
// belongs to no write in progress, also not to another running copy of the program.
constexpr char kCfgTempPrefix[] = "config.json.";
constexpr char kCfgTempSuffix[] = ".tmp";
constexpr char kKeyTempPrefix[] = "password.key.";
constexpr std::int64_t kStaleSeconds = 60;

Mutex cfgMu;
// The settings folder whose left-over temporaries this run has removed.
std::string tidiedFolder TV_GUARDED_BY(cfgMu);

// The settings folder, created on the way (failures show in the access that follows).
std::string settingsFolder() {
  std::string dir = platform::joinPath(platform::configBase(), kFolderName);
  (void)platform::makeDirs(dir, platform::DirMode::privateDir);
  return dir;
}

bool isLeftover(const std::string& name) {
  auto between = [&](std::string_view pre, std::string_view post) {
    return name.size() > pre.size() + post.size() && name.starts_with(pre) && name.ends_with(post);
  };
  return between(kCfgTempPrefix, kCfgTempSuffix) || between(kKeyTempPrefix, "");
}

// Removes the temporaries of killed writes, once per run and folder.
void removeLeftovers(const std::string& dir) TV_REQUIRES(cfgMu) {
  if (tidiedFolder == dir) return;
  tidiedFolder = dir;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  for (const std::string& name : platform::listDir(dir)) {
    if (!isLeftover(name)) continue;
    const std::string path = platform::joinPath(dir, name);
    std::optional<platform::FileInfo> fi = platform::linkStatus(path);
    if (fi && !fi->isDir && now - fi->mtime >= kStaleSeconds) (void)platform::removeFile(path);
  }
}

// Whether `v` holds what a settings file of ours holds: one object whose known keys have
// values of their types (or null). Unknown keys are no damage: they are dropped at the
// next write by design.
bool wellTyped(const Json& v) {
  if (!v.is_object()) return false;
  auto key = [](const std::string& k, std::string_view name) {
    return k == name || json::equalFold(k, name);
  };
  auto slotTyped = [&](const Json& slot) {
    if (slot.is_null()) return true;
    if (!slot.is_object()) return false;
    for (auto it = slot.begin(); it != slot.end(); ++it) {
      const Json& f = it.value();
      if (f.is_null()) continue;
      const std::string& k = it.key();
      if (key(k, "https") || key(k, "savePass")) {
        if (!f.is_boolean()) return false;
      } else if (key(k, "host") || key(k, "port") || key(k, "user") || key(k, "pass")) {
        if (!f.is_string()) return false;
      }
    }
    return true;
  };
  for (auto it = v.begin(); it != v.end(); ++it) {
    const Json& f = it.value();
    if (f.is_null()) continue;
    if (key(it.key(), "dir") && !f.is_string()) return false;
    if (key(it.key(), "nvr")) {
      if (!f.is_array()) return false;
      for (const Json& slot : f)
        if (!slotTyped(slot)) return false;
    }
  }
  return true;
}

// What the file in `dir` held.
struct Loaded {
  Config config;
  // The file is there but is not a settings file of ours as written (cut short, not
  // JSON, a value of the wrong type, unreadable): the next write keeps it aside first.
  bool damaged = false;
};

// The Config of the file in `dir` (the settings folder, made once per operation); the
// empty Config when it is missing, unreadable or not exactly one JSON object, and what
// a wrongly typed file holds beside its wrong values.
Loaded readCfg(const std::string& dir) TV_REQUIRES(cfgMu) {
  removeLeftovers(dir);
  Loaded l;
  const std::string path = platform::joinPath(dir, kFileName);
  Result<std::string> text = platform::readWholeFile(path, kMaxFileBytes);
  if (!text) {
    l.damaged = platform::exists(path);
    return l;
  }
  // A file of blanks alone holds nothing to keep.
  if (text->find_first_not_of(" \t\r\n") == std::string::npos) return l;
  const Json v = json::parseWhole(*text);
  decodeInto(l.config, v);
  l.damaged = !wellTyped(v);
  return l;
}

// "YYYYMMDD-HHMMSS" of this machine's clock now.
std::string stamp() {
  const auto now = std::chrono::system_clock::now();
  const std::int64_t secs =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  const WallTime local{std::chrono::seconds(secs + 60LL * platform::localOffsetMinutes(secs))};
  const CivilTime c = civil(local);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  return buf;
}

// Moves a damaged settings file aside, as config.json.stricat-STAMP (with -2, -3, ...
// when that is taken), and says so on standard error. False when it could not be moved:
// then it is not to be replaced either.
bool keepAside(const std::string& dir) TV_REQUIRES(cfgMu) {
  const std::string path = platform::joinPath(dir, kFileName);
  const std::string base = path + ".stricat-" + stamp();
  for (int n = 1; n <= 100; ++n) {
    const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
    Result<bool> moved = platform::renameNoReplace(path, aside);
    if (!moved) {
      std::fprintf(stderr,
                   "Tarnovid: fisierul de setari %s e stricat si nu l-am putut pune deoparte "
                   "(%s); nu il inlocuiesc\n",
                   path.c_str(), moved.error().c_str());
      return false;
    }
    if (*moved) {
      std::fprintf(stderr,
                   "Tarnovid: fisierul de setari %s era stricat; l-am pastrat ca %s si scriu "
                   "unul nou\n",
                   path.c_str(), aside.c_str());
      return true;
    }
  }
  return false;
}

// Replaces the file in `dir` with `c` in the indented layout (one space per level, no final
// line feed), permissions 0600.
void writeCfg(const std::string& dir, const Config& c) TV_REQUIRES(cfgMu) {
  JsonWriter w(1);
  writeJson(w, c);
  (void)platform::replaceFileAtomically(platform::joinPath(dir, kFileName), w.text(),
                                        platform::Perm::privateFile);
}

// The plain password of a stored "pass"; empty when it is not base64 or does not
// unprotect (another user's or machine's key, damaged text).
std::string plainPassword(const std::string& stored, const std::string& keyFolder) {
  Result<std::string> sealed = base64Decode(stored);
  if (!sealed) return {};
  Result<std::string> plain = dpapi(DpapiOp::unprotect, *sealed, keyFolder);
  return plain ? std::move(*plain) : std::string();
}

}  // namespace

std::string cfgPath() { return platform::joinPath(settingsFolder(), kFileName); }

Config loadConfigPlain() {
  MutexLock lk(cfgMu);
  const std::string dir = settingsFolder();
  Config c = readCfg(dir).config;
  for (NvrCfg& n : c.nvr)
    if (!n.pass.empty()) n.pass = plainPassword(n.pass, dir);
  return c;
}

void saveNvrCfg(int slot, const std::string& password, NvrCfg record) {
  MutexLock lk(cfgMu);
  const std::string dir = settingsFolder();
  Loaded l = readCfg(dir);
  Config& c = l.config;
  record.pass.clear();
  if (record.savePass && !password.empty()) {
    Result<std::string> sealed = dpapi(DpapiOp::protect, password, dir);
    if (sealed) record.pass = base64Encode(*sealed);
  }
  c.nvr[static_cast<std::size_t>(slot)] = std::move(record);
  if (l.damaged && !keepAside(dir)) return;
  writeCfg(dir, c);
}

void saveDir(const std::string& folder) {
  MutexLock lk(cfgMu);
  const std::string dir = settingsFolder();
  Loaded l = readCfg(dir);
  l.config.dir = folder;
  if (l.damaged && !keepAside(dir)) return;
  writeCfg(dir, l.config);
}

Config TEST_readCfg() {
  MutexLock lk(cfgMu);
  return readCfg(settingsFolder()).config;
}

void TEST_writeCfg(const Config& c) {
  MutexLock lk(cfgMu);
  writeCfg(settingsFolder(), c);
}

}  // namespace settings
}  // namespace tarnovid
