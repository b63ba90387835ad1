// A progress board of the tests' own behind the job's Reporter: it keeps every message
// the job showed, in order, and can press stop when a chosen message appears.
#pragma once

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "job/report.h"

namespace tarnovid::testing {

class TestBoard {
 public:
  // Stop is pressed as soon as a message starting with `prefix` is shown.
  void stopWhenShown(std::string prefix) {
    std::lock_guard<std::mutex> lk(mu_);
    stopPrefix_ = std::move(prefix);
  }
  void pressStop() { stop_ = true; }
  // The program ends (quit, logout, SIGTERM): a stop that also ends conversions.
  void pressQuit() {
    quit_ = true;
    stop_ = true;
  }
  // Back to a fresh job start: no messages, no log, stop released.
  void reset() {
    std::lock_guard<std::mutex> lk(mu_);
    prog_ = Progress{"Pornesc...", 0, true, {}, true, {}};
    msgs_.clear();
    percents_.clear();
    mostTransfers_ = 0;
    stopPrefix_.clear();
    stop_ = false;
    quit_ = false;
  }

  Reporter reporter() {
    return Reporter{[this](const std::function<void(Progress&)>& update) { apply(update); },
                    [this] { return stop_.load(); },
                    {},
                    [this] { return quit_.load(); }};
  }

  Progress board() {
    std::lock_guard<std::mutex> lk(mu_);
    return prog_;
  }
  // Every distinct message in the order shown (a message repeated block after block
  // counts once).
  std::vector<std::string> messages() {
    std::lock_guard<std::mutex> lk(mu_);
    return msgs_;
  }
  // Every distinct percentage in the order shown.
  std::vector<int> percents() {
    std::lock_guard<std::mutex> lk(mu_);
    return percents_;
  }
  // The most transfers the board listed at once.
  std::size_t mostTransfers() {
    std::lock_guard<std::mutex> lk(mu_);
    return mostTransfers_;
  }

 private:
  void apply(const std::function<void(Progress&)>& update) {
    std::lock_guard<std::mutex> lk(mu_);
    update(prog_);
    if (msgs_.empty() || msgs_.back() != prog_.msg) msgs_.push_back(prog_.msg);
    if (percents_.empty() || percents_.back() != prog_.percent) percents_.push_back(prog_.percent);
    mostTransfers_ = std::max(mostTransfers_, prog_.transfers.size());
    if (!stopPrefix_.empty() && prog_.msg.rfind(stopPrefix_, 0) == 0) stop_ = true;
  }

  std::mutex mu_;
  Progress prog_{"Pornesc...", 0, true, {}, true, {}};
  std::vector<std::string> msgs_;
  std::vector<int> percents_;
  std::size_t mostTransfers_ = 0;
  std::string stopPrefix_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> quit_{false};
};

}  // namespace tarnovid::testing
