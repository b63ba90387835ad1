#include "media/keyframe_scan.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace tarnovid {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::int64_t kClock = 90000;                 // time stamps count at 90 kHz
constexpr std::int64_t kWrap = std::int64_t(1) << 33;  // and wrap after 33 bits
constexpr std::size_t kWindow = 256 << 10;             // read at once; a packet is < 64 KiB
constexpr std::uint64_t kSyncReach = 1 << 20;          // searched for the next pack header
constexpr std::uint64_t kHeadBytes = 1 << 20;          // where the first time stamps are taken
constexpr std::size_t kPictureHead = 16 << 10;         // read of a picture to tell its kind
constexpr std::uint64_t kSearchStep = 256 << 10;       // the binary search's resolution
constexpr std::int64_t kFirstReach = 12 * kClock;      // walked back first, then 4 times more

// The recording's bytes: a file read through a window of kWindow bytes that moves with
// the reader, or bytes held in memory.
class Reader {
 public:
  Reader(platform::File f, std::uint64_t size) : f_(std::move(f)), size_(size) {}
  explicit Reader(Bytes mem) : mem_(mem), size_(mem.size()), inMemory_(true) {}
  std::uint64_t size() const { return size_; }
  std::uint64_t bytesRead() const { return read_; }

  // Up to n (<= kWindow) bytes from pos on, fewer only at the end of the file (or where
  // it could not be read). Valid until the next call.
  Bytes at(std::uint64_t pos, std::size_t n) {
    if (pos >= size_) return {};
    const std::uint64_t end = std::min(size_, pos + n);
    if (inMemory_) {
      read_ += end - pos;
      return mem_.subspan(std::size_t(pos), std::size_t(end - pos));
    }
    if (pos < base_ || end > base_ + buf_.size()) {
      buf_.resize(std::min<std::uint64_t>(kWindow, size_ - pos));
      Result<std::size_t> got = f_.readAt(pos, buf_.data(), buf_.size());
      buf_.resize(got ? *got : 0);
      base_ = pos;
      read_ += buf_.size();
    }
    const std::size_t off = std::size_t(pos - base_);
    if (off >= buf_.size()) return {};
    return Bytes(buf_).subspan(off, std::min<std::size_t>(n, buf_.size() - off));
  }

 private:
  platform::File f_;
  Bytes mem_;
  std::uint64_t size_;
  bool inMemory_ = false;
  std::uint64_t base_ = 0;
  std::uint64_t read_ = 0;
  std::vector<std::uint8_t> buf_;
};

bool isVideo(std::uint8_t id) { return id >= 0xe0 && id <= 0xef; }
bool isAudio(std::uint8_t id) { return id >= 0xc0 && id <= 0xdf; }
bool isPes(std::uint8_t id) { return id == 0xbd || isVideo(id) || isAudio(id); }

// One packet of the program stream: a pack header, a PES packet, or a packet the walk
// steps over (system header, stream map, padding, private data).
struct Packet {
  std::uint8_t id = 0;
  std::size_t size = 0;     // start code included
  std::size_t payload = 0;  // where a PES packet's data begins, counted from its start code
  std::optional<std::int64_t> pts;
};

std::int64_t readPts(Bytes p) {
  return (std::int64_t((p[0] >> 1) & 7) << 30) | (std::int64_t(p[1]) << 22) |
         (std::int64_t(p[2] >> 1) << 15) | (std::int64_t(p[3]) << 7) | (p[4] >> 1);
}

// The packet at pos, nullopt where no packet of an MPEG-2 program stream begins.
std::optional<Packet> packetAt(Reader& r, std::uint64_t pos) {
  Bytes b = r.at(pos, 14);
  if (b.size() < 6 || b[0] != 0 || b[1] != 0 || b[2] != 1) return std::nullopt;
  Packet p;
  p.id = b[3];
  if (p.id == 0xba) {
    // MPEG-1 packs (another header, another PES syntax) are not read.
    if (b.size() < 14 || (b[4] & 0xc0) != 0x40) return std::nullopt;
    p.size = 14 + (b[13] & 7);
    return p;
  }
  if (p.id == 0xb9) {  // the end of the program
    p.size = 4;
    return p;
  }
  if (p.id < 0xbb) return std::nullopt;
  p.size = 6 + ((std::size_t(b[4]) << 8) | b[5]);
  if (!isPes(p.id)) return p;
  if (b.size() < 9 || (b[6] & 0xc0) != 0x80) return std::nullopt;
  p.payload = 9 + std::size_t(b[8]);
  if (p.payload > p.size) return std::nullopt;
  if (b[7] & 0x80) {
    if (b[8] < 5 || b.size() < 14) return std::nullopt;
    p.pts = readPts(b.subspan(9, 5));
  }
  return p;
}

// The first pack header at or after pos, within kSyncReach, that a packet follows.
std::optional<std::uint64_t> syncAt(Reader& r, std::uint64_t pos) {
  const std::uint64_t end = std::min(r.size(), pos + kSyncReach);
  while (pos + 4 <= end) {
    Bytes b = r.at(pos, std::size_t(std::min<std::uint64_t>(kWindow, end - pos)));
    if (b.size() < 4) return std::nullopt;
    std::size_t i = 0;
    while (i + 3 < b.size() && !(b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0xba))
      ++i;
    if (i + 3 >= b.size()) {
      pos += i;  // the last three bytes may begin a start code
      if (b.size() < 4 || i == 0) return std::nullopt;
      continue;
    }
    const std::uint64_t at = pos + i;
    std::optional<Packet> pack = packetAt(r, at);
    if (pack && packetAt(r, at + pack->size)) return at;
    pos = at + 1;
  }
  return std::nullopt;
}

// Steps from packet to packet, and past bytes that are none to the next pack header.
class Walk {
 public:
  Walk(Reader& r, std::uint64_t pos) : r_(r), pos_(pos) {}
  std::optional<Packet> next() {
    for (;;) {
      if (std::optional<Packet> p = packetAt(r_, pos_)) {
        at_ = pos_;
        pos_ += p->size;
        return p;
      }
      std::optional<std::uint64_t> sync = syncAt(r_, pos_ + 1);
      if (!sync) return std::nullopt;
      pos_ = *sync;
    }
  }
  // Where the packet last returned begins.
  std::uint64_t at() const { return at_; }

 private:
  Reader& r_;
  std::uint64_t pos_;
  std::uint64_t at_ = 0;
};

enum class Codec { unknown, h264, h265 };
enum class Kind { unknown, key, other };

// Where the next NAL unit's header begins at or after i (after its start code).
std::size_t nextNal(Bytes b, std::size_t i) {
  for (; i + 3 < b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) return i + 3;
  return b.size();
}

// Whether an H.264 SEI unit (its data after the header) holds a recovery point, which
// makes the picture it comes with one that decoding can begin at.
bool hasRecoveryPoint(Bytes sei) {
  std::size_t i = 0;
  auto number = [&]() -> long {
    long v = 0;
    while (i < sei.size() && sei[i] == 0xff) v += 255, ++i;
    if (i >= sei.size()) return -1;
    return v + sei[i++];
  };
  while (i < sei.size() && sei[i] != 0x80) {
    const long type = number(), size = number();
    if (type < 0 || size < 0) return false;
    if (type == 6) return true;
    i += std::size_t(size);
  }
  return false;
}

// The kind of a picture, from its first bytes: the first slice decides, as FFmpeg's
// parser decides (an IDR or IRAP picture, or in H.264 a picture with a recovery point).
Kind pictureKind(Codec codec, Bytes b) {
  bool recovery = false;
  for (std::size_t i = nextNal(b, 0); i + 1 < b.size(); i = nextNal(b, i)) {
    if (codec == Codec::h264) {
      const int type = b[i] & 0x1f;
      if (type == 5) return Kind::key;
      if (type >= 1 && type <= 4) return recovery ? Kind::key : Kind::other;
      if (type == 6) {
        const std::size_t end = nextNal(b, i);
        recovery = recovery || hasRecoveryPoint(b.subspan(i + 1, end - i - 1));
      }
    } else {
      const int type = (b[i] >> 1) & 0x3f;
      if (type >= 16 && type <= 23) return Kind::key;
      if (type < 16) return Kind::other;
    }
  }
  return Kind::unknown;
}

// The codec of a stream without a stream map, from its first NAL unit: H.265's two-byte
// header has a clear top bit, layer 0 and temporal id 1 in its second byte, on a
// parameter set, delimiter or SEI; H.264's one byte, a clear top bit.
Codec guessCodec(Bytes b) {
  const std::size_t i = nextNal(b, 0);
  if (i + 1 >= b.size()) return Codec::unknown;
  const int t265 = (b[i] >> 1) & 0x3f, t264 = b[i] & 0x1f;
  if ((b[i] & 0x81) == 0 && b[i + 1] == 1 && ((t265 >= 32 && t265 <= 35) || t265 == 39))
    return Codec::h265;
  if ((b[i] & 0x80) == 0 && (t264 == 1 || t264 == 5 || t264 == 6 || t264 == 7 || t264 == 9))
    return Codec::h264;
  return Codec::unknown;
}

// The stream types of a program stream map, by stream id.
void readStreamMap(Bytes b, std::map<std::uint8_t, std::uint8_t>& types) {
  if (b.size() < 10) return;
  std::size_t i = 10 + ((std::size_t(b[8]) << 8) | b[9]);
  if (i + 2 > b.size()) return;
  const std::size_t end = std::min(b.size(), i + 2 + ((std::size_t(b[i]) << 8) | b[i + 1]));
  for (i += 2; i + 4 <= end; i += 4 + ((std::size_t(b[i + 2]) << 8) | b[i + 3]))
    types[b[i + 1]] = b[i];
}

// b - a in ticks, across the 33-bit wrap: within +-2^32.
std::int64_t ticksBetween(std::int64_t a, std::int64_t b) {
  std::int64_t d = ((b - a) % kWrap + kWrap) % kWrap;
  return d >= kWrap / 2 ? d - kWrap : d;
}

// What the walks need to know of a recording.
struct Stream {
  std::uint64_t first = 0;  // where its first pack header lies
  std::uint8_t video = 0;   // the id of its (first) video stream
  Codec codec = Codec::unknown;
  std::int64_t start = 0;  // its first time stamp: the earliest first stamp of its streams

  std::int64_t time(std::int64_t pts) const { return ticksBetween(start, pts); }
};

std::optional<Stream> readHead(Reader& r) {
  std::optional<std::uint64_t> first = syncAt(r, 0);
  if (!first) return std::nullopt;
  Stream s;
  s.first = *first;
  std::map<std::uint8_t, std::uint8_t> types;
  std::map<std::uint8_t, std::int64_t> firstPts;
  Codec guessed = Codec::unknown;
  Walk w(r, s.first);
  while (std::optional<Packet> p = w.next()) {
    if (w.at() >= s.first + kHeadBytes) break;
    if (p->id == 0xbc) readStreamMap(r.at(w.at(), p->size), types);
    if (!p->pts || !(isVideo(p->id) || isAudio(p->id))) continue;
    firstPts.try_emplace(p->id, *p->pts);
    if (isVideo(p->id) && s.video == 0) {
      s.video = p->id;
      guessed = guessCodec(r.at(w.at() + p->payload, p->size - p->payload));
    }
  }
  if (s.video == 0) return std::nullopt;
  auto type = types.find(s.video);
  if (type == types.end())
    s.codec = guessed;
  else if (type->second == 0x1b)
    s.codec = Codec::h264;
  else if (type->second == 0x24)
    s.codec = Codec::h265;
  if (s.codec == Codec::unknown) return std::nullopt;
  // FFmpeg counts "-ss" from the earliest first time stamp of the streams it reads.
  const std::int64_t video = firstPts[s.video];
  std::int64_t earliest = 0;
  for (const auto& [id, pts] : firstPts) earliest = std::min(earliest, ticksBetween(video, pts));
  s.start = ((video + earliest) % kWrap + kWrap) % kWrap;
  return s;
}

// The time of the first picture at or after pos.
std::optional<std::int64_t> pictureAfter(Reader& r, const Stream& s, std::uint64_t pos) {
  std::optional<std::uint64_t> at = syncAt(r, pos);
  if (!at) return std::nullopt;
  Walk w(r, *at);
  while (std::optional<Packet> p = w.next()) {
    if (w.at() > *at + kSyncReach) break;
    if (p->id == s.video && p->pts) return s.time(*p->pts);
  }
  return std::nullopt;
}

// Where a walk must begin to pass every picture from time t on.
std::uint64_t walkFrom(Reader& r, const Stream& s, std::int64_t t) {
  std::uint64_t lo = s.first, hi = r.size();
  while (hi - lo > kSearchStep) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    std::optional<std::int64_t> p = pictureAfter(r, s, mid);
    if (p && *p <= t)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

struct Found {
  bool ok = true;  // false: the stamps jump back, or the walk read too much
  std::optional<std::int64_t> key;
};

// Walks from `from` to the first picture after `until`: the last key frame at or before
// `until`.
Found lastKeyFrame(Reader& r, const Stream& s, std::uint64_t from, std::int64_t until) {
  Found f;
  Walk w(r, from);
  std::optional<std::int64_t> last;
  std::int64_t time = 0;
  bool looking = false;  // for the kind of the picture at `time`
  std::vector<std::uint8_t> head;
  while (std::optional<Packet> p = w.next()) {
    if (r.bytesRead() > kMaxScanBytes) return {false, {}};
    if (p->id != s.video) continue;
    if (p->pts) {
      const std::int64_t t = s.time(*p->pts);
      // Pictures may come a little out of order (B-frames); a second back is a jump, and
      // the binary search that found `from` cannot be trusted.
      if (last && t < *last - kClock) return {false, {}};
      last = t;
      if (t > until) break;
      looking = true;
      time = t;
      head.clear();
    }
    if (!looking) continue;
    Bytes data = r.at(w.at() + p->payload, p->size - p->payload);
    head.insert(head.end(), data.begin(),
                data.begin() + std::ptrdiff_t(std::min(data.size(), kPictureHead - head.size())));
    const Kind kind = pictureKind(s.codec, head);
    if (kind == Kind::key) f.key = time;
    if (kind != Kind::unknown || head.size() >= kPictureHead) looking = false;
  }
  return f;
}

std::optional<double> keyFrameBefore(Reader& r, double at) {
  std::optional<Stream> s = readHead(r);
  // Times beyond about 13 hours cannot be told apart across the time stamps' wrap.
  if (!s || !(at >= 0 && at < double(kWrap) / 2 / kClock)) return std::nullopt;
  // A millisecond of slack: times are given to the millisecond.
  const std::int64_t until = std::llround(at * kClock) + kClock / 1000;
  for (std::int64_t reach = kFirstReach;; reach *= 4) {
    const std::uint64_t from = until <= reach ? s->first : walkFrom(r, *s, until - reach);
    Found found = lastKeyFrame(r, *s, from, until);
    if (!found.ok) return std::nullopt;
    if (found.key) return double(*found.key) / kClock;
    if (from == s->first) return std::nullopt;
  }
}

}  // namespace

std::optional<double> keyFrameBefore(const std::string& path, double at) {
  Result<platform::File> f = platform::openRead(path);
  if (!f) return std::nullopt;
  Result<std::uint64_t> size = f->size();
  if (!size) return std::nullopt;
  Reader r(std::move(*f), *size);
  return keyFrameBefore(r, at);
}

std::optional<double> keyFrameBefore(std::span<const std::uint8_t> recording, double at) {
  Reader r(recording);
  return keyFrameBefore(r, at);
}

}  // namespace tarnovid
