// The parts of the recording search (Nvr::Search, search.cpp) that work without a
// recorder: the search ID, the reading of one answer page and the wording of a failure.
//
// Thread-safety: pure functions (newID reads the random source); safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nvr/types.h"
#include "util/result.h"

namespace tarnovid {

// A new search ID: 16 random bytes as 32 upper-case hex digits in groups of 8-4-4-4-12
// (the shape of a UUID, with all 128 bits random). Recorders keep a search's state under
// its ID, so every request gets a fresh one.
std::string newID();

// One page of a search answer (CMSearchResult).
struct SearchPage {
  // Every matchList>searchMatchItem with a playback URI, in document order: Cam is the
  // given camera name, Start, End and URI the item's texts unchanged, Nvr 0.
  std::vector<Clip> clips;
  bool more = false;  // responseStatusStrg is "MORE" in any letter case
};

// Decodes an answer body by the XML rules of xml_decode.h; an error for a body that is
// no XML document.
Result<SearchPage> decodeSearchAnswer(std::string_view body, const std::string& camName);

// "cautare esuata: HTTP <status> <text>", the text being the device's own words for the
// error (device_error.h) or else the first 300 bytes of the body.
std::string searchFailure(int status, std::string_view body);

}  // namespace tarnovid
