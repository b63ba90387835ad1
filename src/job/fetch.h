// fetch: one recording from its recorder into a file, never leaving a half-written file
// under the final name. The bytes go to a temporary file "<target>.<tag>.part" beside the
// target (job/naming.h), which takes the final name only once the whole recording has
// arrived; on every other path the temporary file is removed. The final rename never
// replaces a file: when another program put one under the target's name meanwhile, the
// recording takes the next free name of the collision sequence. The transfer's progress
// goes to the job's board, failures to the log through the Reporter.
//
// Thread-safety: fetches of different targets may run on several threads at once; the
// connection is only borrowed and may serve other threads meanwhile.
#pragma once

#include <optional>
#include <string>

#include "job/board.h"
#include "job/report.h"
#include "nvr/nvr.h"

namespace tarnovid {

// Fetches clip.URI over `conn` into `path`, a name of the collision sequence of `name`
// (uniquePath), shown on `board` as `show` (show.label also names the clip in the error
// line of a failed transfer). Returns the path that now holds the whole recording (path,
// or the next free name when path was taken meanwhile), or nullopt. Failures are logged
// ("Eroare <name>: <error>"); a stop asked through rep.stopRequested ends the transfer
// silently. Nothing is left under the temporary name, except a complete recording that
// could take no final name.
std::optional<std::string> fetch(const Clip& clip, Nvr& conn, const std::string& path,
                                 const std::string& name, const FetchShow& show,
                                 const Reporter& rep, JobBoard& board);

}  // namespace tarnovid
