// The user's words for a failed file operation. The file layer's errors carry the OS's
// own text (English, with the paths) and a kind; the job log shows Romanian words chosen
// by the kind, and the OS's text goes to the program's standard error for a developer.
#pragma once

#include <string>

#include "util/result.h"

namespace tarnovid {

// For an error of a file-system kind: "disc plin (liber: 12.5 MB)", "nu am drept de
// scriere in dosar", "discul e doar pentru citire", "numele fisierului e prea lung",
// "dosarul nu mai exista: DIR", "fisierul e tinut deschis de alt program", "exista deja
// un fisier cu acest nume", "eroare de scriere pe disc"; `folder` is the save folder the
// job writes into (its free space, its name). Any other error's text is returned as it
// is (those are the program's own words already). Writes the OS's text to standard
// error when it replaces it.
std::string fileWords(const Err& e, const std::string& folder);

// True when the error means the save folder takes no more files at all (full, gone,
// read-only, no right to write): the job stops instead of failing every file after it.
bool endsTheJob(const Err& e, const std::string& folder);

}  // namespace tarnovid
