/*
 * Sorts one file's log lines by their opening words, keeps the warnings behind a lock and joins
 * them into the state for the report. The Reporter that noting() returns feeds it and still passes
 * each line on.
 */
#include "job/file_notes.h"

namespace tarnovid {
namespace {

constexpr std::string_view kWarning = "Atentie: ";
// The conversion's own line when it failed and the recording stayed as it came.
constexpr std::string_view kNotConverted = "Conversia/taierea a esuat";

}  // namespace

void FileNotes::add(const std::string& line) {
  std::string w;
  if (line.starts_with(kWarning)) {
    w = line.substr(kWarning.size());
  } else if (line.starts_with(kNotConverted)) {
    w = line;
    // Lowercased because state() puts "Atentie: " in front of it.
    w[0] = 'c';
  } else {
    return;
  }
  MutexLock l(mu_);
  warnings_.push_back(std::move(w));
}

std::string FileNotes::state() {
  MutexLock l(mu_);
  if (warnings_.empty()) return "OK";
  std::string s(kWarning);
  for (std::size_t i = 0; i < warnings_.size(); ++i) s += (i ? "; " : "") + warnings_[i];
  return s;
}

Reporter noting(const Reporter& rep, const std::shared_ptr<FileNotes>& notes) {
  Reporter r = rep;
  r.addLine = [rep, notes](std::string line) {
    notes->add(line);
    rep.logLine(std::move(line));
  };
  return r;
}

}  // namespace tarnovid
