/*
 * Counts the parts still converting and remembers whether fetching has ended, both under one
 * mutex, so the last of partConverted and fetchEnded to arrive returns true. Every addPart must
 * precede fetchEnded, or two calls could return true.
 */
#include "job/camera_run.h"

namespace tarnovid {

std::size_t CameraRun::addPart(Part p) {
  MutexLock l(mu_);
  parts_.push_back(std::move(p));
  ++converting_;
  return parts_.size() - 1;
}

bool CameraRun::partConverted(std::size_t k, Part done) {
  MutexLock l(mu_);
  parts_[k] = std::move(done);
  --converting_;
  return fetched_ && converting_ == 0;
}

bool CameraRun::fetchEnded(std::string reason, OrderedLog::Unit unit, std::string out,
                           std::string outName) {
  MutexLock l(mu_);
  fetched_ = true;
  reason_ = std::move(reason);
  unit_ = unit;
  out_ = std::move(out);
  outName_ = std::move(outName);
  return converting_ == 0;
}

CameraRun::Outcome CameraRun::outcome() {
  MutexLock l(mu_);
  return Outcome{parts_, reason_, out_, outName_, unit_};
}

}  // namespace tarnovid
