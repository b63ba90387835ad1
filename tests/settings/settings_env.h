// Points the settings at a fresh temporary configuration folder for one test, and
// small file helpers for the settings tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "settings/settings.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"

namespace tarnovid::testing {

class SettingsEnv {
 public:
  SettingsEnv() : xdg_("XDG_CONFIG_HOME", base_.str()) {}
  std::filesystem::path folder() const { return base_.path() / "Tarnovid"; }
  std::filesystem::path file() const { return folder() / "config.json"; }
  std::filesystem::path base() const { return base_.path(); }

 private:
  TempDir base_;
  ScopedEnv xdg_;  // after base_: restored before the folder goes
};

inline std::string readFile(const std::filesystem::path& p) { return fileBytes(p.string()); }

inline void writeFile(const std::filesystem::path& p, std::string_view text) {
  putFile(p.string(), std::string(text));
}

// Compact JSON of a Config: compared as text, so a failure shows both sides readably.
inline std::string dump(const Config& c) {
  JsonWriter w;
  writeJson(w, c);
  return w.text();
}

// One slot's fields, the rest empty.
inline NvrCfg nvrCfg(std::string host, std::string port = "", std::string user = "",
                     bool https = false, bool savePass = false, std::string pass = "") {
  NvrCfg n;
  n.host = std::move(host);
  n.port = std::move(port);
  n.user = std::move(user);
  n.https = https;
  n.savePass = savePass;
  n.pass = std::move(pass);
  return n;
}

inline Config readLocked() { return settings::TEST_readCfg(); }

}  // namespace tarnovid::testing
