// How the download job reports to the user without knowing the HTTP side: the board
// record and the calls the job makes. The application supplies the real implementation
// (app/state); tests supply their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "util/json_writer.h"

namespace tarnovid {

// One transfer in progress, as the page shows it.
struct Transfer {
  std::string label;       // the name the message gives the clip
  std::int64_t bytes = 0;  // received so far
  std::int64_t size = 0;   // expected in all, from the playback URI; 0 when unknown
  std::int64_t speed = 0;  // bytes per second lately; 0 until measured
  std::int64_t eta = -1;   // seconds left; -1 when unknown
};

// The progress board. Log is absent (written as null) until the first line.
// Transfers lists the transfers in progress in the order they started.
struct Progress {
  std::string msg;
  int percent = 0;
  bool running = false;
  std::vector<std::string> log;
  bool logAbsent = true;
  std::vector<Transfer> transfers;
};

// The board as /api/progress without a query answers it; Transfers are left out.
inline void writeJson(JsonWriter& w, const Progress& p) {
  w.beginObject().key("msg").str(p.msg).key("percent").integer(p.percent);
  w.key("running").boolean(p.running).key("log").strList(p.log, p.logAbsent).endObject();
}

// What a poll that already holds some of the log lines needs: the board with only the
// lines from LogFrom on. LogFrom is the caller's count when the board has at least that
// many lines, else 0 (the board belongs to a newer job than the caller's lines).
struct BoardTail {
  std::string msg;
  int percent = 0;
  bool running = false;
  std::vector<std::string> log;
  std::size_t logFrom = 0;
  std::size_t logTotal = 0;
  std::vector<Transfer> transfers;
};

// Copies from `p` what a caller holding `have` lines needs (only the newer lines, so the
// copy does not grow with the log).
BoardTail boardTail(const Progress& p, std::size_t have);

// {"msg","percent","running","log":[...],"logFrom","logTotal","transfers":[...]}; the
// log is [] when there are no newer lines.
void writeJson(JsonWriter& w, const BoardTail& t);

// The job's view of the board. All calls are safe from any thread.
struct Reporter {
  // Runs `update` on the board under the board's lock; the update must be short and
  // must not take any lock.
  std::function<void(const std::function<void(Progress&)>&)> setProg;
  // True once the user asked the running job to stop.
  std::function<bool()> stopRequested;
  // Where log lines go instead of straight onto the board (the job keeps the lines of
  // work that runs side by side in order); empty: onto the board.
  std::function<void(std::string)> addLine = {};
  // True once the program is ending (quit, logout, SIGTERM): unlike a stop, that also
  // ends a conversion or join under way. Empty: never.
  std::function<bool()> quitRequested = {};

  bool quitting() const { return quitRequested && quitRequested(); }

  // Appends one line to the log; changes nothing else.
  void logLine(std::string line) const {
    if (addLine) return addLine(std::move(line));
    appendLine(std::move(line));
  }
  // Appends one line to the board's log itself.
  void appendLine(std::string line) const {
    setProg([&](Progress& p) {
      p.log.push_back(std::move(line));
      p.logAbsent = false;
    });
  }
};

}  // namespace tarnovid
