// fetch: one recording from its recorder into a file, never leaving a half-written file
// under the final name. The bytes go to a temporary file "<target>.<tag>.part" beside the
// target (job/naming.h), which takes the final name only once the whole recording has
// arrived; on every other path the temporary file is removed. The final rename never
// replaces a file: when another program put one under the target's name meanwhile, the
// recording takes the next free name of the collision sequence. The transfer's progress
// goes to the job's board, failures to the log through the Reporter.
//
// A transfer that breaks (the connection lost, the body ending short or stalling) is
// tried again, kFetchAttempts times in all with a growing pause between, each new
// attempt asking for the rest with a Range request (a recorder that ignores it sends the
// whole recording again, and the file starts over); each retry is logged
// "<label>: reluat (2/3)". An answer whose first bytes are no recording is refused.
//
// Thread-safety: fetches of different targets may run on several threads at once; the
// connection is only borrowed and may serve other threads meanwhile.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "job/board.h"
#include "job/report.h"
#include "nvr/nvr.h"

namespace tarnovid {

inline constexpr int kFetchAttempts = 3;
// The pause before retry n (1, 2, ...) is n times this.
inline constexpr std::chrono::milliseconds kFetchRetryPause{1000};

// What a fetch came to.
struct Fetched {
  std::optional<std::string> path;  // the file that holds the whole recording
  std::int64_t bytes = 0;           // its length
  // "Atentie: ..." words when the recording arrived whole but is less than the recorder
  // announced (the playback URI's size=); empty otherwise.
  std::string warning;
  std::string error;  // the words of a failure (logged already); empty on success or stop
  // The save folder takes no more files (disk full, gone, read-only, no right to write):
  // the job should end; `error` says why.
  bool endsJob = false;

  explicit operator bool() const { return path.has_value(); }
  const std::string& operator*() const { return *path; }
};

// Fetches clip.uri over `conn` into `path`, a name of the collision sequence of `name`
// (uniquePath), shown on `board` as `show` (show.label also names the clip in the error
// line of a failed transfer). On success the path is the one that now holds the whole
// recording (path, or the next free name when path was taken meanwhile). Failures are
// logged ("Eroare <name>: <error>", the OS's errors in the words of job/file_words.h); a
// stop asked through rep.stopRequested ends the transfer silently. Nothing is left under
// the temporary name, except a complete recording that could take no final name.
// `saveFolder` is the folder the user chose, named in the words of a failure (path may lie
// in a work folder inside it); empty: path's own folder.
Fetched fetch(const Clip& clip, Nvr& conn, const std::string& path, const std::string& name,
              const FetchShow& show, const Reporter& rep, JobBoard& board,
              const std::string& saveFolder = {});

}  // namespace tarnovid
