// Moving a recorder's time texts by a slot's hour offset, for the rows of a search.
//
// Thread-safety: pure function; safe on any thread.
#pragma once

#include <string>

#include "util/wall_time.h"

namespace tarnovid::app {

// The isapiTime text moved by d (which may be negative). A text that is not an isapiTime
// time, or a result outside the span of WallTime, comes back unchanged.
std::string shift(const std::string& text, Nanos d);

}  // namespace tarnovid::app
