// fetch: one recording from its recorder into a file, never leaving a half-written file
// under the final name. The bytes go to "<target>.part" beside the target, which takes
// the target's name only once the whole recording has arrived; on every other path the
// temporary file is removed. Progress and failures go to the board through the Reporter.
//
// Thread-safety: runs on the download job's thread; the connection is only borrowed and
// may serve other threads meanwhile.
#pragma once

#include <string>

#include "job/report.h"
#include "nvr/nvr.h"

namespace tarnovid {

// How the clip is shown on the board: `label` names it in the progress message and in
// the error line of a failed transfer; `index` (from 0) of `total` clips gives "(i+1/n)"
// and the percentage index*100/total.
struct FetchShow {
  std::string label;
  int index = 0;
  int total = 1;
};

// Fetches clip.URI over `conn` into `path`. True when `path` now holds the whole
// recording. Failures are logged ("Eroare <name>: <error>"); a stop asked through
// rep.stopRequested ends the transfer silently. Nothing is left under the temporary name.
bool fetch(const Clip& clip, Nvr& conn, const std::string& path, const FetchShow& show,
           const Reporter& rep);

}  // namespace tarnovid
