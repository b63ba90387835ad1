/*
 * Turns the events of parallel transfers into successive states of one progress board. begin(),
 * update(), end() and pass() each change the record under mu_, take a numbered View of it while
 * still holding the lock, and publish that View after releasing it. Clip weights are settled in
 * the constructor; from then on the percentage is the passed weight plus the arrived share of each
 * active transfer, over the total weight.
 */
#include "job/board.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "util/ascii.h"

namespace tarnovid {
namespace {

constexpr double kMiB = 1048576.0;
// Speed is measured over about the last few seconds, from samples a tenth of a second
// apart at most, and only once half a second has passed.
constexpr auto kWindow = std::chrono::seconds(3);
constexpr auto kSampleEvery = std::chrono::milliseconds(100);
constexpr auto kFirstSpeed = std::chrono::milliseconds(500);
// The bar shows 100 only with the summary, never while work is left.
constexpr int kMaxRunning = 99;

// "(3/7) Poarta_1_2024-03-05_07-00-00.mp4 - 5.5 MB"
std::string transferText(const FetchShow& s, std::int64_t bytes) {
  char mb[48];
  std::snprintf(mb, sizeof mb, " - %.1f MB", static_cast<double>(bytes) / kMiB);
  int total = s.total > 0 ? s.total : 1;
  return "(" + std::to_string(s.index + 1) + "/" + std::to_string(total) + ") " + s.label + mb;
}

// The decimal digits of `v` as a positive number, or 0.
std::int64_t positiveNumber(std::string_view v) {
  if (v.empty()) return 0;
  std::int64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return 0;
    // Tested before the multiplication, so n * 10 plus the digit cannot overflow; a number beyond
    // INT64_MAX gives 0, the same as no number.
    if (n > (INT64_MAX - (c - '0')) / 10) return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

// Walks the query one parameter at a time and matches only at a parameter's start, so "filesize=5"
// does not count. For "x?a=1&size=1048576" it passes over "a=1" and returns 1048576. The first
// "size=" decides, even when its value gives 0.
std::int64_t playbackSize(std::string_view uri) {
  std::size_t q = uri.find('?');
  if (q == std::string_view::npos) return 0;
  std::string_view rest = uri.substr(q + 1);
  while (!rest.empty()) {
    std::size_t amp = rest.find('&');
    std::string_view param = rest.substr(0, amp);
    if (ascii::istartsWith(param, "size=")) return positiveNumber(param.substr(5));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return 0;
}

JobBoard::JobBoard(Reporter rep, const std::vector<Clip>& clips)
    : rep_(std::move(rep)), weight_(clips.size(), 1), passed_(clips.size(), false) {
  for (const Clip& c : clips) size_.push_back(playbackSize(c.uri));
  bySize_ = !clips.empty();
  // One clip of unknown size is enough to make all clips weigh 1, since bytes and plain counts
  // cannot be added up together.
  for (std::int64_t n : size_) bySize_ = bySize_ && n > 0;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    if (bySize_) weight_[i] = size_[i];
    // Sizes that add up beyond the counter's range weigh the clips equally instead.
    if (bySize_ && totalWeight_ > INT64_MAX - weight_[i]) {
      bySize_ = false;
      std::fill(weight_.begin(), weight_.end(), 1);
      totalWeight_ = static_cast<std::int64_t>(clips.size());
      break;
    }
    totalWeight_ += weight_[i];
  }
}

int JobBoard::begin(const FetchShow& show) {
  View v;
  int id;
  {
    MutexLock l(mu_);
    id = nextId_++;
    Active a;
    a.id = id;
    a.show = show;
    a.t.label = show.label;
    a.t.size = show.clip < size_.size() ? size_[show.clip] : 0;
    // A starting sample of 0 bytes means measure() can rely on samples not being empty.
    a.samples.push_back(Sample{Clock::now(), 0});
    active_.push_back(std::move(a));
    v = viewLocked();
  }
  publish(v);
  return id;
}

void JobBoard::update(int id, std::int64_t bytes) {
  View v;
  {
    MutexLock l(mu_);
    auto a =
        std::find_if(active_.begin(), active_.end(), [&](const Active& x) { return x.id == id; });
    if (a == active_.end()) return;
    a->t.bytes = bytes;
    a->flowing = true;
    measure(*a, Clock::now());
    v = viewLocked();
  }
  publish(v);
}

void JobBoard::end(int id) {
  View v;
  {
    MutexLock l(mu_);
    auto a =
        std::find_if(active_.begin(), active_.end(), [&](const Active& x) { return x.id == id; });
    if (a == active_.end()) return;
    std::size_t clip = a->show.clip;
    active_.erase(a);
    // A clip's weight is added once even if several transfers of it end, which keeps passedWeight_
    // within totalWeight_.
    if (clip < passed_.size() && !passed_[clip]) {
      passed_[clip] = true;
      passedWeight_ += weight_[clip];
    }
    v = viewLocked();
  }
  publish(v);
}

void JobBoard::pass(std::size_t clip) {
  View v;
  {
    MutexLock l(mu_);
    if (clip >= passed_.size() || passed_[clip]) return;
    passed_[clip] = true;
    passedWeight_ += weight_[clip];
    v = viewLocked();
  }
  publish(v);
}

// Speed is the growth since the oldest kept sample, divided by the time between. The front is
// dropped while the sample after it is already kWindow old, so the span stays at about three
// seconds or slightly more. Before kFirstSpeed has passed, speed keeps its earlier value.
void JobBoard::measure(Active& a, Clock::time_point now) {
  if (now - a.samples.back().at >= kSampleEvery) a.samples.push_back(Sample{now, a.t.bytes});
  while (a.samples.size() > 2 && now - a.samples[1].at >= kWindow)
    a.samples.erase(a.samples.begin());
  const Sample& from = a.samples.front();
  std::chrono::duration<double> span = now - from.at;
  if (span >= kFirstSpeed)
    a.t.speed =
        static_cast<std::int64_t>(static_cast<double>(a.t.bytes - from.bytes) / span.count());
  // Stays -1, time left unknown, when the size or the speed is missing.
  a.t.eta = -1;
  if (a.t.size > 0 && a.t.bytes >= a.t.size) {
    a.t.eta = 0;
  } else if (a.t.size > 0 && a.t.speed > 0) {
    // Rounds up to whole seconds: 1000 bytes left at 300 per second give 1299 / 300 = 4.
    a.t.eta = (a.t.size - a.t.bytes + a.t.speed - 1) / a.t.speed;
  }
}

// With weights 100 and 300, the first clip passed and half of the second arrived, this is 100 *
// (100 + 150) / 400 = 62.5, shown as 62.
int JobBoard::percentLocked() const {
  // A job without clips has no weight to divide by.
  if (totalWeight_ <= 0) return 0;
  long double done = static_cast<long double>(passedWeight_);
  for (const Active& a : active_) {
    if (a.t.size <= 0 || a.show.clip >= weight_.size()) continue;
    // Capped at 1, so a transfer that brings more than its URI announced cannot count beyond its
    // clip's weight.
    long double share = std::min<long double>(1, static_cast<long double>(a.t.bytes) / a.t.size);
    done += share * weight_[a.show.clip];
  }
  int p = static_cast<int>(std::floor(100 * done / totalWeight_));
  return std::clamp(p, 0, kMaxRunning);
}

JobBoard::View JobBoard::viewLocked() {
  View v;
  // Numbered under mu_, so a higher number means a later state of the record.
  v.seq = ++seq_;
  v.percent = percentLocked();
  for (const Active& a : active_) {
    v.transfers.push_back(a.t);
    if (!a.flowing) continue;  // named once its first bytes are in
    if (v.message) v.msg += " | ";
    v.msg += transferText(a.show, a.t.bytes);
    v.message = true;
  }
  return v;
}

// Threads may get here in another order than they took their views. If view 6 is shown first, view
// 5 is dropped whole, and the bar and the byte counts do not jump back.
void JobBoard::publish(const View& v) {
  rep_.setProg([&](Progress& p) {
    if (v.seq <= shown_.load()) return;  // a later view is on the board already
    shown_.store(v.seq);
    if (v.message) p.msg = v.msg;
    p.percent = v.percent;
    p.transfers = v.transfers;
  });
}

}  // namespace tarnovid
