#include "app/state.h"

#include <mutex>

namespace tarnovid::app {
namespace {

Progress idleBoard() { return Progress{"Gata.", 0, false, {}, true, {}}; }

struct State {
  // Everything below is guarded by stateMu.
  std::shared_ptr<Nvr> nvrs[4];
  std::vector<Cam> camLists[4];
  Progress prog = idleBoard();
  bool running = false;
  bool stopReq = false;
  SteadyTime lastPing = std::chrono::steady_clock::now();
  std::optional<SteadyTime> byeAt;
};

std::mutex stateMu;
// Never destroyed: the process exits with threads still running (see lifetime.h).
State& st = *new State();

}  // namespace

Progress boardSnapshot() {
  std::lock_guard<std::mutex> lk(stateMu);
  return st.prog;
}

BoardTail boardSince(std::size_t have) {
  std::lock_guard<std::mutex> lk(stateMu);
  return boardTail(st.prog, have);
}

void setProg(const std::function<void(Progress&)>& update) {
  std::lock_guard<std::mutex> lk(stateMu);
  update(st.prog);
}

void logLine(std::string line) { reporter().logLine(std::move(line)); }

void requestStop() {
  std::lock_guard<std::mutex> lk(stateMu);
  st.stopReq = true;
}

bool stopRequested() {
  std::lock_guard<std::mutex> lk(stateMu);
  return st.stopReq;
}

bool isRunning() {
  std::lock_guard<std::mutex> lk(stateMu);
  return st.running;
}

void clearRunning() {
  std::lock_guard<std::mutex> lk(stateMu);
  st.running = false;
}

const Reporter& reporter() {
  static const Reporter* r = new Reporter{setProg, stopRequested};
  return *r;
}

Status beginJob(const std::function<Status()>& prepare) {
  std::lock_guard<std::mutex> lk(stateMu);
  if (st.running) return Err("o descarcare ruleaza deja");
  Status s = prepare();
  if (!s) return s;
  st.running = true;
  st.stopReq = false;
  st.prog = Progress{"Pornesc...", 0, true, {}, true, {}};
  return {};
}

Slot slot(std::int64_t i) {
  if (i < 0 || i > 3) return {};
  std::lock_guard<std::mutex> lk(stateMu);
  return Slot{st.nvrs[i], st.camLists[i]};
}

void setSlot(int i, Slot s) {
  if (i < 0 || i > 3) return;
  std::shared_ptr<Nvr> old;  // released after the lock, in case it was the last holder
  std::lock_guard<std::mutex> lk(stateMu);
  old = std::move(st.nvrs[i]);
  st.nvrs[i] = std::move(s.nvr);
  st.camLists[i] = std::move(s.cams);
}

void markAlive(SteadyTime now) {
  std::lock_guard<std::mutex> lk(stateMu);
  st.lastPing = now;
  st.byeAt.reset();
}

void markBye(SteadyTime now) {
  std::lock_guard<std::mutex> lk(stateMu);
  st.byeAt = now;
}

LifeView lifeView() {
  std::lock_guard<std::mutex> lk(stateMu);
  return LifeView{st.lastPing, st.byeAt, st.running};
}

void resetState(SteadyTime now) {
  std::lock_guard<std::mutex> lk(stateMu);
  for (int i = 0; i < 4; ++i) {
    st.nvrs[i].reset();
    st.camLists[i].clear();
  }
  st.prog = idleBoard();
  st.running = false;
  st.stopReq = false;
  st.lastPing = now;
  st.byeAt.reset();
}

}  // namespace tarnovid::app
