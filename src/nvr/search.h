// Helpers of the recording search (Nvr::Search, search.cpp) that tests look at directly.
//
// Thread-safety: safe on any thread.
#pragma once

#include <string>

namespace tarnovid {

// A new search ID: 16 random bytes as 32 upper-case hex digits in groups of 8-4-4-4-12
// (the shape of a UUID, with all 128 bits random). Recorders keep a search's state under
// its ID, so every request gets a fresh one.
std::string newID();

}  // namespace tarnovid
