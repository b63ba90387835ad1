// The tags that make every temporary name of this process its own: the names of the
// job's files (job/naming.h) and of a cut's working files (media/cut.h) carry one, and
// the job's clean-up tells this run's leftovers from another's by the run id.
//
// Thread-safety: both may run on any thread at once; the run id is made once and read
// only, the count is atomic.
#pragma once

#include <string>

namespace tarnovid {

// This run's random id: twelve hex digits, fixed for the life of the process.
const std::string& runId();
// runId() and a count, "<runId>-<n>", new on every call.
std::string tempTag();

}  // namespace tarnovid
