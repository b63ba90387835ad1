// A progress board like the program's own for the benchmark programs: every update of the
// job runs under one lock, and nothing presses stop.
#pragma once

#include <functional>
#include <mutex>

#include "job/report.h"

namespace tarnovid::bench {

struct LockedBoard {
  std::mutex mu;
  Progress board;

  Reporter reporter() {
    return Reporter{[this](const std::function<void(Progress&)>& update) {
                      std::lock_guard<std::mutex> lk(mu);
                      update(board);
                    },
                    [] { return false; }};
  }
};

}  // namespace tarnovid::bench
