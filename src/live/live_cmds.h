// liveCmds: the FFmpeg children of the live pictures now being relayed, and the places
// for pictures. Guarded by liveMu, which is never held together with any other lock of
// the program (a child's kill only sends a signal under it). Each entry is added right
// after its child started and removed by its own request's clean-up after the child has
// ended.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "platform/process.h"

namespace tarnovid {

// Live pictures at once, as many as the page shows.
inline constexpr int kMaxLive = 4;

// One of the kMaxLive places for a live picture, taken before its FFmpeg starts and
// given back when the ticket goes (after the child has ended).
class LiveTicket {
 public:
  // Waits up to `wait` for a free place: a picture that the page has just dropped takes a
  // moment to notice and end. An empty ticket when none came free.
  static LiveTicket take(std::chrono::milliseconds wait);
  LiveTicket() = default;
  LiveTicket(LiveTicket&& o) noexcept : held_(o.held_) { o.held_ = false; }
  LiveTicket& operator=(LiveTicket&& o) noexcept;
  ~LiveTicket() { release(); }
  explicit operator bool() const { return held_; }

 private:
  void release();
  bool held_ = false;
};

void addLive(const std::shared_ptr<platform::Child>& c);
void removeLive(const std::shared_ptr<platform::Child>& c);
std::size_t liveCount();

// Kills every live FFmpeg child. Called right before the process exits; a child entered
// after it is killed at once.
void killLive();
// Lets children live again after killLive (tests only, which go on after it).
void TEST_resetLive();

}  // namespace tarnovid
