// The program-wide state that the HTTP handlers, the download job and the watchdog
// share, all guarded by stateMu (state.cpp): the slot tables nvrs and camLists, the
// progress board prog with the flags running and stopReq, and the page-lifetime stamps
// lastPing and byeAt. Every function here takes stateMu for one short access and
// releases it before returning; none calls out while holding it, except beginJob, whose
// `prepare` step runs under the lock by design (it must not take any lock itself).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "job/report.h"
#include "nvr/types.h"
#include "util/result.h"

namespace tarnovid {

class Nvr;

namespace app {

using SteadyTime = std::chrono::steady_clock::time_point;

// ---- progress board ----
Progress boardSnapshot();
// The board for a caller that holds `have` log lines: only the newer lines are copied.
BoardTail boardSince(std::size_t have);
void setProg(const std::function<void(Progress&)>& update);
void logLine(std::string line);
void requestStop();
// The program is ending: the running job is asked to stop and no new one may start
// ("programul se inchide").
void beginClosing();
bool stopRequested();
bool isRunning();
void clearRunning();
// The board and the stop flag as the download job sees them.
const Reporter& reporter();

// The start of a download in one hold of stateMu: "o descarcare ruleaza deja" when a
// job runs; otherwise `prepare` (checks and the folder creation) runs under the lock
// and, when it succeeds, running is set, stopReq cleared and the board reset to
// "Pornesc...". A refusal changes nothing.
Status beginJob(const std::function<Status()>& prepare);

// ---- slots 0 to 3 ----
struct Slot {
  std::shared_ptr<Nvr> nvr;  // null for an empty slot
  std::vector<Cam> cams;
};
// A copy of slot i; an empty slot for i outside 0 to 3.
Slot slot(std::int64_t i);
// Replaces both tables' entries of slot i together (i must be 0 to 3).
void setSlot(int i, Slot s);

// ---- page lifetime ----
// A sign of life from a page: lastPing = now, byeAt cleared.
void markAlive(SteadyTime now);
// A goodbye beacon: byeAt = now.
void markBye(SteadyTime now);
struct LifeView {
  SteadyTime lastPing;
  std::optional<SteadyTime> byeAt;
  bool running = false;
};
LifeView lifeView();

// Back to the start-up state (tests only).
void TEST_resetState(SteadyTime now);

}  // namespace app
}  // namespace tarnovid
