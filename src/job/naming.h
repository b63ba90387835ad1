// The names of the files the program writes into the user's folder.
//
// safeName makes a piece of a file name that Windows accepts out of any text (camera
// names come from the recorder and may hold anything); fileName names one recording;
// uniquePath picks a name that is not taken yet.
//
// Thread-safety: all functions may run on any thread at once; they share only the
// compiled pattern of forbidden characters, which is read-only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarnovid {

// s without the characters \ / : * ? " < > |, trimmed of Unicode white space at both
// ends, with each inner space (U+0020) turned into "_"; "camera" when nothing is left.
std::string safeName(std::string_view s);

// "<safeName(cam)>_<YYYY-MM-DD_hh-mm-ss>.mp4" when t is an isapiTime text, else
// "<safeName(cam)>_<safeName(t)>.mp4". Example: ("Poarta 1", "2024-03-05T07:08:09Z")
// gives "Poarta_1_2024-03-05_07-08-09.mp4".
std::string fileName(std::string_view cam, std::string_view t);

// The first of dir/name, dir/<base>_2.mp4, dir/<base>_3.mp4, ... at which nothing exists
// (a status query that fails for any reason counts as free). base is name without a
// trailing ".mp4" (exact case), else the whole name. Only looks; creates nothing, so the
// caller must create the file before choosing the next name.
std::string uniquePath(const std::string& dir, const std::string& name);
// The same, also passing over every candidate for which `held` is true (names the caller
// has handed out but not yet created).
std::string uniquePath(const std::string& dir, const std::string& name,
                       const std::function<bool(const std::string&)>& held);

// ---- Temporary files, each beside the file it becomes ----

// A fetch writes here until the whole recording has arrived: "<target>.part".
inline std::string fetchTempPath(const std::string& target) { return target + ".part"; }

// FFmpeg's converted or cut copy, renamed over its input when complete: "<path>.trim.mp4".
inline std::string trimTempPath(const std::string& path) { return path + ".trim.mp4"; }

// The concat list of a join: "<out>.list.txt".
inline std::string mergeListPath(const std::string& out) { return out + ".list.txt"; }

// A join in progress, renamed to its output when complete: "<out>.join.mp4".
inline std::string mergeTempPath(const std::string& out) { return out + ".join.mp4"; }

// The file name of a merge-mode part: "~tmp_<slot>_<safeName(cam)>_<counter>.mp4".
inline std::string mergePartName(std::int64_t slot, std::string_view cam, int counter) {
  return "~tmp_" + std::to_string(slot) + "_" + safeName(cam) + "_" + std::to_string(counter) +
         ".mp4";
}

}  // namespace tarnovid
