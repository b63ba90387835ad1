// JobBoard: the job's side of the one progress board while several transfers run at
// once. It keeps the transfers in progress (bytes, expected size, speed, time left), the
// percentage of the whole job and the message that names the transfers whose bytes are
// flowing, and puts them on the board through the Reporter after every change.
//
// The percentage counts the request's clips: a clip counts in full once its transfer has
// ended or it was skipped, and a clip in transfer by the share of its expected size that
// has arrived (nothing while the size is unknown). When every clip's playback URI gives
// its size, clips weigh by their sizes, so the bar follows the bytes of the whole job.
//
// Thread-safety: every member may be called from any thread. The record's own lock is
// never held while the board is updated; updates carry a sequence number so that one
// computed earlier never replaces one computed later.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "job/report.h"
#include "nvr/types.h"
#include "util/mutex.h"

namespace tarnovid {

// How a transfer is shown: `label` names it in the message and the transfer list;
// "(index+1/total)" leads its message. `clip` is its place in the request.
struct FetchShow {
  std::string label;
  int index = 0;
  int total = 1;
  std::size_t clip = 0;
};

// The size a playback URI announces in its "size" query parameter, as recorders write
// it ("...&size=1048576"); 0 when it has none or it is not a positive decimal number.
std::int64_t playbackSize(std::string_view uri);

class JobBoard {
 public:
  // The job works on `clips`; their URIs give the sizes.
  JobBoard(Reporter rep, const std::vector<Clip>& clips);
  JobBoard(const JobBoard&) = delete;
  JobBoard& operator=(const JobBoard&) = delete;

  // A transfer of show.clip begins; returns its id for the calls below.
  int begin(const FetchShow& show) TV_EXCLUDES(mu_);
  // `bytes` in all have arrived.
  void update(int id, std::int64_t bytes) TV_EXCLUDES(mu_);
  // The transfer is over, whatever its outcome; its clip counts as passed.
  void end(int id) TV_EXCLUDES(mu_);
  // Clip `clip` counts as passed without a transfer (skipped, or given up). A clip that
  // has passed already is not counted twice.
  void pass(std::size_t clip) TV_EXCLUDES(mu_);

 private:
  using Clock = std::chrono::steady_clock;
  struct Sample {
    Clock::time_point at;
    std::int64_t bytes = 0;
  };
  struct Active {
    int id = 0;
    FetchShow show;
    Transfer t;
    bool flowing = false;         // bytes have arrived
    std::vector<Sample> samples;  // about the last few seconds, oldest first
  };
  struct View {
    std::uint64_t seq = 0;
    bool message = false;  // false: the message is left as it is
    std::string msg;
    int percent = 0;
    std::vector<Transfer> transfers;
  };

  View viewLocked() TV_REQUIRES(mu_);
  int percentLocked() const TV_REQUIRES(mu_);
  void publish(const View& v);
  static void measure(Active& a, Clock::time_point now);

  const Reporter rep_;
  std::vector<std::int64_t> size_;    // per clip, from its URI; 0: unknown
  std::vector<std::int64_t> weight_;  // per clip; both fixed after construction
  std::int64_t totalWeight_ = 0;
  bool bySize_ = false;  // weights are the clips' sizes

  Mutex mu_;
  std::vector<bool> passed_ TV_GUARDED_BY(mu_);
  std::int64_t passedWeight_ TV_GUARDED_BY(mu_) = 0;
  std::vector<Active> active_ TV_GUARDED_BY(mu_);  // in the order they began
  int nextId_ TV_GUARDED_BY(mu_) = 0;
  std::uint64_t seq_ TV_GUARDED_BY(mu_) = 0;
  // The sequence number last put on the board; read and written only inside board
  // updates, which the board's lock runs one at a time.
  std::atomic<std::uint64_t> shown_{0};
};

// Ends a transfer of the board when it goes out of scope.
class TransferScope {
 public:
  TransferScope(JobBoard& board, const FetchShow& show) : board_(board), id_(board.begin(show)) {}
  ~TransferScope() { board_.end(id_); }
  TransferScope(const TransferScope&) = delete;
  TransferScope& operator=(const TransferScope&) = delete;
  void update(std::int64_t bytes) { board_.update(id_, bytes); }

 private:
  JobBoard& board_;
  int id_;
};

}  // namespace tarnovid
