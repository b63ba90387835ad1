// Reading the integer query values of a request ("/live?nvr=0&ch=1").
//
// Thread-safety: pure function; safe on any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarnovid::app {

// Reads a query value the way a formatted scan of one integer does: leading blanks
// skipped, an optional sign and the decimal digits after it, stopping at the first
// other character ("2x" is 2). Missing digits or a value outside int64 give 0.
std::int64_t scanInt(std::string_view s);

}  // namespace tarnovid::app
