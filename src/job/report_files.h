// The report a job leaves in its save folder, what a user hands over with the footage:
//   raport_YYYY-MM-DD_HH-MM-SS.sha256  one line per file, "HEX  NAME", as `sha256sum -c`
//                                      reads it (run in the folder);
//   raport_YYYY-MM-DD_HH-MM-SS.csv     UTF-8 with a byte order mark, fields between ";"
//                                      (as a Romanian spreadsheet opens it), one row per
//                                      file or failed recording.
// The time in the names is the job's start on this machine's clock. The digest, the
// length in bytes and the playing time are read from each file as it is when the
// report is written.
//
// Thread-safety: writeReport touches only its arguments and the files it names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nvr/types.h"
#include "util/result.h"
#include "util/wall_time.h"

namespace tarnovid {

// One file the job made, or one it could not.
struct ReportRow {
  std::string path;  // the file; empty when none was made (then state is "Eroare: ...")
  std::int64_t slot = -1;
  std::string address;  // the recorder's "host:port"
  DeviceInfo device;    // model and serial number, empty when the recorder did not say
  std::string camera;
  std::string spanStart, spanEnd;  // what the file covers (isapiTime texts)
  std::string state;               // "OK", "Atentie: ...", "Eroare: ..."
};

// What the user asked for: the interval, none when both are the zero time.
struct ReportAsk {
  WallTime from = kZeroTime, to = kZeroTime;
};

// "raport_YYYY-MM-DD_HH-MM-SS" for `started` (a time on this machine's clock).
std::string reportBase(WallTime started);

// Writes both files into `folder`, each complete under its name or not at all (written
// beside and renamed). The .sha256 file lists the rows that have a file that could be
// read. Returns the error of the first file that could not be written.
Status writeReport(const std::string& folder, const std::string& base, const ReportAsk& ask,
                   const std::vector<ReportRow>& rows);

// This machine's clock now, as a wall time (its zone's time of day).
WallTime localNow();

}  // namespace tarnovid
