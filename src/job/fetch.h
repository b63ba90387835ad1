// fetch: one recording from its recorder into a file, never leaving a half-written file
// under the final name. The bytes go to a temporary file "<target>.<tag>.part" beside the
// target (job/naming.h), which takes the final name only once the whole recording has
// arrived; on every other path the temporary file is removed. The final name is the first
// free one of the collision sequence at that moment, so a file that another program put
// there meanwhile is never replaced. Progress and failures go to the board through the
// Reporter.
//
// Thread-safety: runs on the download job's thread; the connection is only borrowed and
// may serve other threads meanwhile.
#pragma once

#include <optional>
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

// Fetches clip.URI over `conn` into the folder `dir` under the file name `name`, or the
// next free name of its collision sequence (uniquePath). Returns the path that now holds
// the whole recording, or nullopt. Failures are logged ("Eroare <name>: <error>"); a stop
// asked through rep.stopRequested ends the transfer silently. Nothing is left under the
// temporary name, except a complete recording that could take no final name.
std::optional<std::string> fetch(const Clip& clip, Nvr& conn, const std::string& dir,
                                 const std::string& name, const FetchShow& show,
                                 const Reporter& rep);

}  // namespace tarnovid
