// How the download job reports to the user without knowing the HTTP side: the board
// record and the three calls the job makes. The application supplies the real
// implementation (app/state); tests supply their own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "util/json_writer.h"

namespace tarnovid {

// The progress board. Log is absent (written as null) until the first line.
struct Progress {
  std::string Msg;
  int Percent = 0;
  bool Running = false;
  std::vector<std::string> Log;
  bool LogAbsent = true;
};

inline void writeJson(JsonWriter& w, const Progress& p) {
  w.beginObject().key("msg").str(p.Msg).key("percent").integer(p.Percent);
  w.key("running").boolean(p.Running).key("log").strList(p.Log, p.LogAbsent).endObject();
}

// The job's view of the board. All three are safe to call from any thread.
struct Reporter {
  // Runs `update` on the board under the board's lock; the update must be short and
  // must not take any lock.
  std::function<void(const std::function<void(Progress&)>&)> setProg;
  // True once the user asked the running job to stop.
  std::function<bool()> stopRequested;

  // Appends one line to the log; changes nothing else.
  void logLine(std::string line) const {
    setProg([&](Progress& p) {
      p.Log.push_back(std::move(line));
      p.LogAbsent = false;
    });
  }
};

}  // namespace tarnovid
