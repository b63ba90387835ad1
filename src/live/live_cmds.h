// liveCmds: the FFmpeg children of the live pictures now being relayed. Guarded by
// liveMu, which is never held together with any other lock of the program (a child's
// kill only sends a signal under it). Each entry is added right after its child started
// and removed by its own request's clean-up after the child has ended.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/process.h"

namespace tarnovid {

void addLive(const std::shared_ptr<platform::Child>& c);
void removeLive(const std::shared_ptr<platform::Child>& c);
std::size_t liveCount();

// Kills every live FFmpeg child. Called right before the process exits; a child entered
// after it is killed at once.
void killLive();
// Lets children live again after killLive (tests only, which go on after it).
void resetLiveForTests();

}  // namespace tarnovid
