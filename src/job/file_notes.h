// What the log says about one file, kept for its row in the job's report: each line the
// file's unit logs passes through, and the warnings and errors among them give its state.
//
// Thread-safety: one file's fetch and conversion run on different threads (one after
// the other); the lock makes that safe.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "job/report.h"
#include "util/mutex.h"

namespace tarnovid {

class FileNotes {
 public:
  void add(const std::string& line) TV_EXCLUDES(mu_);
  // "OK" when nothing was said against the file; else "Atentie: ..." with every warning
  // (a lesser conversion, a recording kept as it came, less than announced) joined by
  // "; ".
  std::string state() TV_EXCLUDES(mu_);

 private:
  Mutex mu_;
  std::vector<std::string> warnings_ TV_GUARDED_BY(mu_);
};

// `rep`, whose lines also go to `notes`.
Reporter noting(const Reporter& rep, const std::shared_ptr<FileNotes>& notes);

}  // namespace tarnovid
