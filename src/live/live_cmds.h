// liveCmds: the FFmpeg children of the live pictures now being relayed. Guarded by
// liveMu, which is never held together with any other lock.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/process.h"

namespace tarnovid {

void addLive(const std::shared_ptr<platform::Child>& c);
void removeLive(const std::shared_ptr<platform::Child>& c);
std::size_t liveCount();

// Kills every live FFmpeg child. Called right before the process exits.
void killLive();

}  // namespace tarnovid
