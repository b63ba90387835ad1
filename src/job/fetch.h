// fetch: one recording from its recorder into a file, never leaving a half-written file
// under the final name. The bytes go to "<target>.part" beside the target, which takes
// the target's name only once the whole recording has arrived; on every other path the
// temporary file is removed. The transfer's progress goes to the job's board, failures
// to the log through the Reporter.
//
// Thread-safety: fetches of different targets may run on several threads at once; the
// connection is only borrowed and may serve other threads meanwhile.
#pragma once

#include <string>

#include "job/board.h"
#include "job/report.h"
#include "nvr/nvr.h"

namespace tarnovid {

// Fetches clip.URI over `conn` into `path`, shown on `board` as `show` (show.label also
// names the clip in the error line of a failed transfer). True when `path` now holds the
// whole recording. Failures are logged ("Eroare <name>: <error>"); a stop asked through
// rep.stopRequested ends the transfer silently. Nothing is left under the temporary name.
bool fetch(const Clip& clip, Nvr& conn, const std::string& path, const FetchShow& show,
           const Reporter& rep, JobBoard& board);

}  // namespace tarnovid
