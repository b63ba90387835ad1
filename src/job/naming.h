// The names of the files the program writes into the user's folder.
//
// safeName makes a piece of a file name that Windows accepts out of any text (camera
// names come from the recorder and may hold anything); fileName names one recording;
// uniquePath picks a name that is not taken yet, and moveToFreeName gives a finished file
// that name at the moment it is complete, never replacing a file that appeared meanwhile
// (another program, or another copy of this one, writing into the same folder).
//
// Temporary files lie beside the file they become and carry a tag that no other
// temporary file has: this run's random id and a count ("3f9a0c1b7e2d-4"), so two runs,
// or two transfers of one run, writing the same recording into one folder never share a
// temporary file.
//
// Thread-safety: all functions may run on any thread at once; they share the compiled
// pattern of forbidden characters and the run id, both read-only, and the tag count,
// which is atomic.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "util/mutex.h"
#include "util/result.h"
#include "util/temp_tag.h"

namespace tarnovid {

// s without the characters \ / : * ? " < > |, trimmed of Unicode white space at both
// ends and of dots at its end, with each inner space (U+0020), each control character
// (U+0000 to U+001F, U+007F to U+009F) and each Unicode format character (bidi overrides
// and isolates, zero-width characters and the like) turned into "_"; "camera" when
// nothing is left. A name that Windows reserves for a device before its first dot
// ("Aux.Parcare", "nul", "Com1.x") gets a "_" in front.
std::string safeName(std::string_view s);

// "<safeName(cam)>_<YYYY-MM-DD_hh-mm-ss>.mp4" when t is an isapiTime text, else
// "<safeName(cam)>_<safeName(t)>.mp4". Example: ("Poarta 1", "2024-03-05T07:08:09Z")
// gives "Poarta_1_2024-03-05_07-08-09.mp4".
//
// The camera part is shortened (at a character, never inside one) so that the name, with
// kNameReserve bytes to spare for a collision number and a temporary tag, fits a file
// name of kMaxNameBytes bytes and, when `folder` is given, the whole Windows path
// (folder made absolute, separator, name, kNameReserve) fits kMaxWindowsPath UTF-16
// units. The time is never shortened; the camera keeps at least one character.
std::string fileName(std::string_view cam, std::string_view t, const std::string& folder = {});

// The longest file name (bytes) most file systems take, and the longest path Windows takes
// without long paths turned on (UTF-16 units, its final NUL not counted).
inline constexpr std::size_t kMaxNameBytes = 255;
inline constexpr std::size_t kMaxWindowsPath = 259;
// What a final name leaves free for what the program adds to it for a while: the
// collision number "_10000" and a temporary file's ".<runId>-<n>.trim.mp4".
inline constexpr std::size_t kNameReserve = 48;

// Why Windows could not make the folder `dir` as typed, in the user's words, or the
// empty text when it could: a part of the path that ends with a space or a dot (Windows
// drops them), a name Windows reserves for a device (CON, PRN, AUX, NUL, COM0-9, LPT0-9,
// also before a dot: "nul.birou"), or a character Windows forbids in a name
// (< > : " | ? * and control characters; a colon only after a drive letter).
std::string windowsFolderProblem(std::string_view dir);

// How many names of a collision sequence are tried before giving up.
inline constexpr int kMaxNameTries = 10000;

// The first of dir/name, dir/<base>_2.mp4, dir/<base>_3.mp4, ... (the collision sequence
// of name) at which nothing exists; a status query that fails for any reason counts as
// free. base is name without a trailing ".mp4" (exact case), else the whole name. Only
// looks; creates nothing. After kMaxNameTries taken names: "nu gasesc un nume liber
// pentru NAME".
Result<std::string> uniquePath(const std::string& dir, const std::string& name);
// The same, also passing over every candidate for which `held` is true (names the caller
// has handed out but not yet created).
Result<std::string> uniquePath(const std::string& dir, const std::string& name,
                               const std::function<bool(const std::string&)>& held);

// Names a job has handed out for files it has not written yet, so that two recorders
// fetching at once never pick the same free name. Safe to use from any thread.
class NameBook {
 public:
  // A free path for `name` in `dir` by the collision rule, held until released; an
  // error when every name it may try is taken.
  Result<std::string> claim(const std::string& dir, const std::string& name) TV_EXCLUDES(mu_);
  // The file now exists (or will not be written): the disk speaks for it.
  void release(const std::string& path) TV_EXCLUDES(mu_);

 private:
  Mutex mu_;
  std::set<std::string> held_ TV_GUARDED_BY(mu_);
};

// Renames the finished file `tmp` to `path`, a name of the collision sequence of `name`
// that uniquePath gave, by a rename that never replaces anything. When a file took that
// name meanwhile (another program writing into the folder), the first name of the
// sequence free at this moment is taken instead. Returns the path taken; on failure (the
// rename's error, or every name taken) tmp is left as it is.
Result<std::string> moveToFreeName(const std::string& tmp, const std::string& path,
                                   const std::string& name);

// ---- Temporary files, each beside the file it becomes; every call gives a new name ----
// (runId() and tempTag() of util/temp_tag.h; a cut's working files are named by
// media/cut.h's cutWorkPath the same way)

// A fetch writes here until the whole recording has arrived: "<target>.<tag>.part".
inline std::string fetchTempPath(const std::string& target) {
  return target + "." + tempTag() + ".part";
}

// FFmpeg's converted or cut copy, renamed over its input when complete:
// "<path>.<tag>.trim.mp4".
inline std::string trimTempPath(const std::string& path) {
  return path + "." + tempTag() + ".trim.mp4";
}

// The concat list of a join: "<out>.<tag>.list.txt".
inline std::string mergeListPath(const std::string& out) {
  return out + "." + tempTag() + ".list.txt";
}

// A join in progress, renamed to its output when complete: "<out>.<tag>.join.mp4".
inline std::string mergeTempPath(const std::string& out) {
  return out + "." + tempTag() + ".join.mp4";
}

// ---- The job's private work folder (see job/file_flow.h) ----

// Its name in the save folder: ".tarnovid-<tag>"; every name with the prefix is one.
inline constexpr std::string_view kWorkFolderPrefix = ".tarnovid-";
inline std::string workFolderName() { return std::string(kWorkFolderPrefix) + tempTag(); }

// The files of one recording in the work folder, all named by one tag: the fetched
// recording ("<tag>.rec", its transfer "<tag>.rec.<tag>.part"), a note of the name it is
// for and the size the recorder announced ("<tag>.info"), and its conversion
// ("<tag>.conv.mp4").
struct RecordingFiles {
  std::string raw, info, conv;
};
inline RecordingFiles recordingFiles(const std::string& work) {
  const std::string stem = work + "/" + tempTag();
  return RecordingFiles{stem + ".rec", stem + ".info", stem + ".conv.mp4"};
}
inline constexpr std::string_view kRawSuffix = ".rec", kInfoSuffix = ".info",
                                  kConvSuffix = ".conv.mp4";

// A join's output and concat list in the work folder: "<tag>.join.mp4", "<tag>.list.txt".
inline std::string workJoinPath(const std::string& work) {
  return work + "/" + tempTag() + ".join.mp4";
}
inline std::string workListPath(const std::string& work) {
  return work + "/" + tempTag() + ".list.txt";
}

// `name` (a name fileName made) with ".mp4" replaced by `ext` (".mpg", ".ts").
inline std::string withExtension(const std::string& name, std::string_view ext) {
  const bool mp4 = name.ends_with(".mp4");
  return (mp4 ? name.substr(0, name.size() - 4) : name) + std::string(ext);
}

// The file name of a merge-mode part: "~tmp_<tag>_<slot>_<safeName(cam)>_<counter>.mp4".
inline std::string mergePartName(std::int64_t slot, std::string_view cam, int counter) {
  return "~tmp_" + tempTag() + "_" + std::to_string(slot) + "_" + safeName(cam) + "_" +
         std::to_string(counter) + ".mp4";
}

}  // namespace tarnovid
