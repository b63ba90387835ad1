// The settings file: the folder of the last download and the connection fields of the
// four NVR slots, in "config.json" in the folder "Tarnovid" of the user's configuration
// folder (platform::configBase()). Nothing is cached: every operation reads the file
// afresh, so a change made by hand is seen by the next one.
//
// The file is replaced whole on every change: the new text goes to a temporary file beside
// it ("config.json.RANDOM.tmp", 0600) that is renamed over the old one, so the file is
// always either the old or the new text. Temporaries left by a write that was killed are
// removed by the first operation of a run.
//
// A file that is there but is not one as written (cut short, not JSON, a value of the
// wrong type such as {"dir":5}, unreadable) is read for what it holds, and the next
// change first moves it aside as "config.json.stricat-YYYYMMDD-HHMMSS" (this machine's
// clock) and says so on standard error; when it cannot be moved aside, it is not
// replaced and the change is dropped.
//
// Thread-safety: one lock (cfgMu, private to settings.cpp) serialises the operations;
// loadConfigPlain, saveNvrCfg and saveDir each hold it across their whole read (and change
// and write), the password calls included, so overlapping changes never lose one another.
// They take no other lock and must not be called with stateMu held. None of them reports
// an error: a file that cannot be read reads as the empty Config, a write that fails is
// dropped.
#pragma once

#include <array>
#include <string>

#include "util/json_read.h"
#include "util/json_writer.h"

namespace tarnovid {

// One NVR slot. A slot with an empty Host is empty; an empty slot is stored with every
// field empty or false.
struct NvrCfg {
  std::string host;
  std::string port;  // as typed, always text
  std::string user;
  bool https = false;
  bool savePass = false;
  // In the file: the protected password in base64, or empty. From loadConfigPlain:
  // the plain password, or empty when it cannot be turned back.
  std::string pass;
};

struct Config {
  std::string dir;
  std::array<NvrCfg, 4> nvr;
};

void decodeInto(NvrCfg& c, const Json& v);
void decodeInto(Config& c, const Json& v);
// Writes the record under its keys ("dir", "nvr"; "host" ... "pass") in that order.
void writeJson(JsonWriter& w, const Config& c);

namespace settings {

// The settings file's path. Creates the settings folder (and missing parents) with
// permissions 0700 on every call; a failure there shows in the read or write after it.
std::string cfgPath();

// The stored Config with every password turned back into plain text (empty when it
// cannot be). Never changes the file.
Config loadConfigPlain();

// Stores `record` as slot `slot` (0 to 3; the caller checks it), leaving the other
// slots and Dir as they are. Pass is ignored: the stored password is `password`,
// protected, when record.SavePass is set and it is not empty, else empty.
void saveNvrCfg(int slot, const std::string& password, NvrCfg record);

// Stores `folder` as Dir exactly as given, leaving the slots as they are.
void saveDir(const std::string& folder);

// For tests: the file's Config as the operations above read it (the empty Config when it
// is missing, unreadable or not exactly one JSON object), and a write of `c` in the file's
// layout, each under the settings lock.
Config TEST_readCfg();
void TEST_writeCfg(const Config& c);

}  // namespace settings
}  // namespace tarnovid
