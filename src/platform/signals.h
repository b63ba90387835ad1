// Requests from the system or the user to end the program: a logout or shutdown
// (SIGTERM), a Ctrl-C in its terminal (SIGINT), its terminal closing (SIGHUP). They are
// taken on a thread of their own, so that the program can end the way it chooses
// instead of being cut off wherever it is.
#pragma once

#include <functional>

namespace tarnovid::platform {

// Calls `handler` on a new thread at every such request (a second one may come while
// the first is still being handled). Call it first in main,
// before any other thread starts: the threads started afterwards inherit that these
// requests go to that one thread. Where the platform has no such requests it does
// nothing.
void onEndRequest(std::function<void()> handler);

}  // namespace tarnovid::platform
