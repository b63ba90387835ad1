#include "settings/settings.h"

#include "platform/paths.h"
#include "settings/file_io.h"
#include "settings/password.h"

namespace tarnovid {

void decodeInto(NvrCfg& c, const Json& v) {
  json::decodeFields(
      c, v,
      {TV_JSON_KEY(NvrCfg, Host, "host"), TV_JSON_KEY(NvrCfg, Port, "port"),
       TV_JSON_KEY(NvrCfg, User, "user"), TV_JSON_KEY(NvrCfg, Https, "https"),
       TV_JSON_KEY(NvrCfg, SavePass, "savePass"), TV_JSON_KEY(NvrCfg, Pass, "pass")});
}

void decodeInto(Config& c, const Json& v) {
  json::decodeFields(c, v, {TV_JSON_KEY(Config, Dir, "dir"), TV_JSON_KEY(Config, Nvr, "nvr")});
}

void writeJson(JsonWriter& w, const Config& c) {
  w.beginObject().key("dir").str(c.Dir).key("nvr").beginArray();
  for (const NvrCfg& n : c.Nvr) {
    w.beginObject().key("host").str(n.Host).key("port").str(n.Port).key("user").str(n.User);
    w.key("https").boolean(n.Https).key("savePass").boolean(n.SavePass);
    w.key("pass").str(n.Pass).endObject();
  }
  w.endArray().endObject();
}

namespace settings {

std::mutex cfgMu;

namespace {

constexpr char kFolderName[] = "Tarnovid";
constexpr char kFileName[] = "config.json";

// The settings folder, created on the way (failures show in the access that follows).
std::string settingsFolder() {
  std::string dir = platform::configBase() + "/" + kFolderName;
  (void)makeDirs(dir);
  return dir;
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

std::string cfgPath() { return settingsFolder() + "/" + kFileName; }

Config readCfg() {
  Config c;
  Result<std::string> text = readWholeFile(cfgPath());
  if (!text) return c;
  decodeInto(c, json::parseWhole(*text));
  return c;
}

void writeCfg(const Config& c) {
  JsonWriter w(1);
  writeJson(w, c);
  (void)replaceFile(cfgPath(), w.text());
}

Config loadConfigPlain() {
  std::lock_guard<std::mutex> lk(cfgMu);
  Config c = readCfg();
  std::string keys = settingsFolder();
  for (NvrCfg& n : c.Nvr)
    if (!n.Pass.empty()) n.Pass = plainPassword(n.Pass, keys);
  return c;
}

void saveNvrCfg(int slot, const std::string& password, NvrCfg record) {
  std::lock_guard<std::mutex> lk(cfgMu);
  Config c = readCfg();
  record.Pass.clear();
  if (record.SavePass && !password.empty()) {
    Result<std::string> sealed = dpapi(DpapiOp::protect, password, settingsFolder());
    if (sealed) record.Pass = base64Encode(*sealed);
  }
  c.Nvr[static_cast<std::size_t>(slot)] = std::move(record);
  writeCfg(c);
}

void saveDir(const std::string& folder) {
  std::lock_guard<std::mutex> lk(cfgMu);
  Config c = readCfg();
  c.Dir = folder;
  writeCfg(c);
}

}  // namespace settings
}  // namespace tarnovid
