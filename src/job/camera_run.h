// One camera of a merge-mode job while its parts are fetched and converted on different
// threads: the last of them to finish starts the join.
//
// Thread-safety: every method may be called from any thread.
#pragma once

#include <string>
#include <vector>

#include "job/clamp.h"
#include "job/groups.h"
#include "job/naming.h"
#include "job/ordered_log.h"
#include "util/mutex.h"

namespace tarnovid {

// A fetched part of a camera, the time its own file would be named after, and its
// conversion once made: `path` is then the converted file, else the fetched recording.
struct Part {
  std::string path;
  std::string nameTime;
  RecordingFiles files;      // in the job's work folder
  bool converted = false;    // path is the MP4 conversion, read back
  std::string warning;       // the conversion's "Atentie: ..." or why it failed
  bool quit = false;         // the program ended during its conversion
  std::size_t clip = 0;      // its place in the request
  Span span;                 // the time it covers
  std::string fetchWarning;  // the transfer's "Atentie: ..." (less than announced)
};

class CameraRun {
 public:
  explicit CameraRun(const Group& g) : group(g) {}
  const Group& group;

  // Returns the part's place, for partConverted.
  std::size_t addPart(Part p) TV_EXCLUDES(mu_);
  // Part k's conversion is over (`done` is the part as it now is); true when the camera
  // is now ready to finish.
  bool partConverted(std::size_t k, Part done) TV_EXCLUDES(mu_);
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
