// One camera of a merge-mode job while its parts are fetched and converted on different
// threads: the last of them to finish starts the join.
//
// Thread-safety: every method may be called from any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "job/clamp.h"
#include "job/file_notes.h"
#include "job/groups.h"
#include "job/ordered_log.h"
#include "util/mutex.h"

namespace tarnovid {

// A fetched part of a camera, and the time its own file would be named after.
struct Part {
  std::string path;
  std::string nameTime;
  std::size_t clip = 0;  // its place in the request
  Span span;             // the time it covers
};

class CameraRun {
 public:
  explicit CameraRun(const Group& g) : group(g) {}
  const Group& group;
  // What the log says about the camera's parts and its join, for the report.
  const std::shared_ptr<FileNotes> notes = std::make_shared<FileNotes>();

  void addPart(Part p) TV_EXCLUDES(mu_);
  // One part's conversion is over; true when the camera is now ready to finish.
  bool partConverted() TV_EXCLUDES(mu_);
  // The fetching is over (`reason` empty when every part arrived); true when the camera
  // is now ready to finish. `out` is the joined file's path as claimed, a name of the
  // collision sequence of `outName`.
  bool fetchEnded(std::string reason, OrderedLog::Unit unit, std::string out, std::string outName)
      TV_EXCLUDES(mu_);

  struct Outcome {
    std::vector<Part> parts;
    std::string reason, out, outName;
    OrderedLog::Unit unit = 0;
  };
  Outcome outcome() TV_EXCLUDES(mu_);

 private:
  Mutex mu_;
  std::vector<Part> parts_ TV_GUARDED_BY(mu_);
  int converting_ TV_GUARDED_BY(mu_) = 0;
  bool fetched_ TV_GUARDED_BY(mu_) = false;
  std::string reason_ TV_GUARDED_BY(mu_);
  std::string out_ TV_GUARDED_BY(mu_);
  std::string outName_ TV_GUARDED_BY(mu_);
  OrderedLog::Unit unit_ TV_GUARDED_BY(mu_) = 0;
};

}  // namespace tarnovid
