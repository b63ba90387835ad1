// The way of one recording from the recorder to its final name, and what becomes of it.
//
// Everything the job writes before a file is final lives in a private work folder of
// the job inside the save folder (".tarnovid-<tag>", 0700, on the save folder's file
// system so that the final move is a rename): the transfer, the fetched recording, its
// conversion, a join and its list. Other users and programs of a shared save folder can
// neither read the footage there nor swap a file or link in under a name FFmpeg or the
// final rename uses; the final rename moves only the regular file the job read back.
//
// A recording takes one of these ends (the log line each gets is in docs/architecture.md):
// converted and read back, under its ".mp4" name, with warnings for anything less than
// asked; kept as the recorder sent it under ".mpg"/".ts" when it could not be converted
// (or the program ended during the conversion); or an error, the fetched recording then
// staying in the work folder, where the next job into the folder recovers it.
//
// Thread-safety: the functions share no state; distinct recordings may be finished on
// distinct threads.
#pragma once

#include <cstdint>
#include <string>

#include "ffmpeg/runner.h"
#include "job/naming.h"
#include "job/report.h"
#include "job/trim.h"
#include "util/result.h"

namespace tarnovid {

// What became of one file, for the log, the summary and the job's report.
struct FileOutcome {
  std::string path;      // the file under its final name; empty when there is none
  std::string warning;   // "" when it is all that was asked, else "Atentie: ..."
  std::string error;     // the failure when there is no file
  bool keptRaw = false;  // kept as the recorder sent it (counted apart)
  bool ok() const { return error.empty() && !path.empty(); }
};

// The log line of an outcome: "OK: NAME", "WARNING: NAME" or "Eroare LABEL: ERROR".
std::string outcomeLine(const FileOutcome& o, const std::string& label);

// Makes the job's work folder inside `folder`.
Result<std::string> makeWorkFolder(const std::string& folder);
// Removes the work folder when nothing of value is left in it (fetched recordings that
// took no final name stay, for the next job to recover).
void removeWorkFolder(const std::string& work);

// Notes beside a recording's transfer the final name it is for and the size the recorder
// announced (0: unknown), so that a later job can tell a complete leftover and name it.
Status writeNote(const std::string& info, const std::string& wanted, std::int64_t size);

// Converts the fetched recording files.raw into files.conv (both in the work folder), reads it
// back and moves it to `target`, a free name of the collision sequence of `wanted` in
// the save folder (never replacing a file). When the conversion fails, or the program
// ends during it (ff's cancel), the recording is kept as the recorder sent it under
// wanted's name with the extension of its kind, with the warning "Atentie: pastrat in
// formatul NVR-ului (KIND, WHY)". The work files go on every way that gives a file.
FileOutcome finishRecording(const FFmpegCtx& ff, const RecordingFiles& files,
                            const std::string& target, const std::string& wanted,
                            const TrimAsk& ask);

// Keeps `raw` as the recorder sent it (see finishRecording), `why` in the warning.
FileOutcome keepRecording(const RecordingFiles& files, const std::string& target,
                          const std::string& wanted, const std::string& why);

// Moves the finished file `tmp` of the work folder to `target` (see moveToFreeName), only
// while it is the regular file of `size` bytes the job made and read back: a link or
// anything else put in its place is refused ("fisierul de lucru a fost inlocuit").
Result<std::string> placeFinal(const std::string& tmp, std::int64_t size, const std::string& target,
                               const std::string& wanted);

// What earlier runs left in `folder`: work folders of jobs that are over, and the
// temporary names of older versions ("x.mp4.part", "x.mp4.<tag>.part", ".trim.mp4",
// ".join.mp4", ".list.txt", ".cut.*", "~tmp_*"). A complete leftover (an MP4 that reads
// back, a fetched recording, a transfer of the announced size) takes a final name and is
// logged "Recuperat: NAME"; the rest is removed. A work folder of another run with
// anything written in the last kLiveWorkSeconds belongs to a job that still runs (another
// copy of the program) and is left alone; one of this run is over unless its job runs.
inline constexpr std::int64_t kLiveWorkSeconds = 600;
void recoverLeftovers(const std::string& folder, const Reporter& rep);

}  // namespace tarnovid
