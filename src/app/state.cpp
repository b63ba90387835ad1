/*
 * Keeps one process-wide state behind a single mutex, so readers get copies and writers change it
 * in place. A job enters through beginJob, which sets running, then reports and polls for a stop
 * through reporter(). Until clearRunning is called, beginJob refuses another job. Closing lasts:
 * beginClosing sets it and only TEST_resetState takes it back.
 */
#include "app/state.h"

#include "util/mutex.h"

namespace tarnovid::app {
namespace {

Progress idleBoard() { return Progress{"Gata.", 0, false, {}, true, {}}; }

Mutex stateMu;

struct State {
  std::shared_ptr<Nvr> nvrs[kSlots] TV_GUARDED_BY(stateMu);
  std::vector<Cam> camLists[kSlots] TV_GUARDED_BY(stateMu);
  Progress prog TV_GUARDED_BY(stateMu) = idleBoard();
  bool running TV_GUARDED_BY(stateMu) = false;
  bool stopReq TV_GUARDED_BY(stateMu) = false;
  bool closing TV_GUARDED_BY(stateMu) = false;  // the program is ending: no new job
  SteadyTime lastPing TV_GUARDED_BY(stateMu) = std::chrono::steady_clock::now();
  std::optional<SteadyTime> byeAt TV_GUARDED_BY(stateMu);
};

// Never destroyed: the process exits with threads still running (see lifetime.h).
State& st = *new State();

}  // namespace

Progress boardSnapshot() {
  MutexLock lk(stateMu);
  return st.prog;
}

BoardTail boardSince(std::size_t have) {
  MutexLock lk(stateMu);
  return boardTail(st.prog, have);
}

// update runs with stateMu held, so it must be short and must not call isRunning() or others here
// that take the same mutex.
void setProg(const std::function<void(Progress&)>& update) {
  MutexLock lk(stateMu);
  update(st.prog);
}

void logLine(std::string line) { reporter().logLine(std::move(line)); }

void requestStop() {
  MutexLock lk(stateMu);
  st.stopReq = true;
}

void beginClosing() {
  MutexLock lk(stateMu);
  st.closing = true;
  st.stopReq = true;
}

bool stopRequested() {
  MutexLock lk(stateMu);
  return st.stopReq;
}

// The program is ending: a running job ends its conversions too.
static bool closingRequested() {
  MutexLock lk(stateMu);
  return st.closing;
}

bool isRunning() {
  MutexLock lk(stateMu);
  return st.running;
}

void clearRunning() {
  MutexLock lk(stateMu);
  st.running = false;
}

const Reporter& reporter() {
  static const Reporter* r = new Reporter{setProg, stopRequested, {}, closingRequested};
  return *r;
}

Status beginJob(const std::function<Status()>& prepare) {
  MutexLock lk(stateMu);
  if (st.closing) return Err("programul se inchide");
  if (st.running) return Err("o descarcare ruleaza deja");
  // Runs before any field changes, so a failed prepare leaves the previous board and flags as they
  // were.
  Status s = prepare();
  if (!s) return s;
  st.running = true;
  // A stop left from the previous job would end this one at once. The stop set by beginClosing is
  // not lost here, since closing was refused above.
  st.stopReq = false;
  st.prog = Progress{"Pornesc...", 0, true, {}, true, {}};
  return {};
}

Slot slot(std::int64_t i) {
  if (i < 0 || i >= kSlots) return {};
  MutexLock lk(stateMu);
  return Slot{st.nvrs[i], st.camLists[i]};
}

void setSlot(int i, Slot s) {
  if (i < 0 || i >= kSlots) return;
  std::shared_ptr<Nvr> old;  // released after the lock, in case it was the last holder
  // Locals are destroyed in reverse order, so this must stay below old.
  MutexLock lk(stateMu);
  old = std::move(st.nvrs[i]);
  st.nvrs[i] = std::move(s.nvr);
  st.camLists[i] = std::move(s.cams);
}

void markAlive(SteadyTime now) {
  MutexLock lk(stateMu);
  st.lastPing = now;
  // A ping after a goodbye cancels it, while markBye leaves lastPing alone.
  st.byeAt.reset();
}

void markBye(SteadyTime now) {
  MutexLock lk(stateMu);
  st.byeAt = now;
}

LifeView lifeView() {
  // One hold for all three values, so they belong to the same moment.
  MutexLock lk(stateMu);
  return LifeView{st.lastPing, st.byeAt, st.running};
}

void TEST_resetState(SteadyTime now) {
  MutexLock lk(stateMu);
  for (int i = 0; i < kSlots; ++i) {
    st.nvrs[i].reset();
    st.camLists[i].clear();
  }
  st.prog = idleBoard();
  st.running = false;
  st.stopReq = false;
  st.closing = false;
  st.lastPing = now;
  st.byeAt.reset();
}

}  // namespace tarnovid::app
