#include "media/keyframe_scan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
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
constexpr std::uint64_t kSyncReach = 1 << 20;          // searched for the next packet
constexpr std::uint64_t kHeadBytes = 1 << 20;          // where the first time stamps are taken
constexpr std::size_t kPictureHead = 16 << 10;         // kept of a picture to tell its kind
constexpr std::uint64_t kSearchStep = 256 << 10;       // the binary search's resolution
constexpr std::int64_t kFirstReach = 12 * kClock;      // walked back first, then 4 times more
constexpr std::int64_t kReorder = kClock;              // pictures come at most 1 s out of order
constexpr std::size_t kTs = 188;                       // a transport stream packet
constexpr std::size_t kMaxPes = 65000;                 // data of one PES packet written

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

bool isVideo(unsigned id) { return id >= 0xe0 && id <= 0xef; }
bool isAudio(unsigned id) { return id >= 0xc0 && id <= 0xdf; }
bool isPes(unsigned id) { return id == 0xbd || isVideo(id) || isAudio(id); }

std::int64_t readStamp(Bytes p) {
  return (std::int64_t((p[0] >> 1) & 7) << 30) | (std::int64_t(p[1]) << 22) |
         (std::int64_t(p[2] >> 1) << 15) | (std::int64_t(p[3]) << 7) | (p[4] >> 1);
}

// b - a in ticks, across the 33-bit wrap: within +-2^32.
std::int64_t ticksBetween(std::int64_t a, std::int64_t b) {
  std::int64_t d = ((b - a) % kWrap + kWrap) % kWrap;
  return d >= kWrap / 2 ? d - kWrap : d;
}

// ---------------------------------------------------------------------------------------
// Containers.

enum class Format { ps, ts };
enum class Codec { unknown, h264, h265 };
enum class Kind { unknown, key, other };

// The time stamps of a PES header from its flags byte on (MPEG-2 syntax: the two flag
// bytes and the header length). Returns where its data begins, 0 when it is no header.
std::size_t pesHeader(Bytes b, std::size_t i, std::optional<std::int64_t>& pts,
                      std::optional<std::int64_t>& dts) {
  if (i + 3 > b.size() || (b[i] & 0xc0) != 0x80) return 0;
  const int flags = b[i + 1] >> 6;
  const std::size_t len = b[i + 2], data = i + 3 + len;
  if (flags & 2) {
    if (len < 5 || i + 8 > b.size()) return 0;
    pts = readStamp(b.subspan(i + 3, 5));
  }
  if (flags == 3) {
    if (len < 10 || i + 13 > b.size()) return 0;
    dts = readStamp(b.subspan(i + 8, 5));
  }
  return data;
}

// One packet of a program stream: a pack header, a PES packet, or a packet the walk
// steps over (system header, stream map, padding, private data).
struct PsPacket {
  std::uint8_t id = 0;
  std::size_t size = 0;     // start code included
  std::size_t payload = 0;  // where a PES packet's data begins, counted from its start code
  std::optional<std::int64_t> pts, dts;
};

// The packet at pos, nullopt where no packet of an MPEG-1 or MPEG-2 program stream begins.
std::optional<PsPacket> psPacketAt(Reader& r, std::uint64_t pos) {
  Bytes b = r.at(pos, 48);
  if (b.size() < 6 || b[0] != 0 || b[1] != 0 || b[2] != 1) return std::nullopt;
  PsPacket p;
  p.id = b[3];
  if (p.id == 0xba) {
    if (b.size() >= 14 && (b[4] & 0xc0) == 0x40)
      p.size = 14 + (b[13] & 7);
    else if (b.size() >= 12 && (b[4] & 0xf0) == 0x20)
      p.size = 12;  // MPEG-1
    else
      return std::nullopt;
    return p;
  }
  if (p.id == 0xb9) {  // the end of the program
    p.size = 4;
    return p;
  }
  if (p.id < 0xbb) return std::nullopt;
  p.size = 6 + ((std::size_t(b[4]) << 8) | b[5]);
  if (!isPes(p.id)) return p;
  if (b.size() < 7) return std::nullopt;
  if ((b[6] & 0xc0) == 0x80) {
    p.payload = pesHeader(b, 6, p.pts, p.dts);
    if (p.payload == 0) return std::nullopt;
  } else {
    // MPEG-1: stuffing, the buffer size, then the stamps or 0x0f.
    std::size_t i = 6;
    while (i < b.size() && b[i] == 0xff && i < 6 + 16) ++i;
    if (i < b.size() && (b[i] & 0xc0) == 0x40) i += 2;
    if (i >= b.size()) return std::nullopt;
    if ((b[i] & 0xf0) == 0x20 && i + 5 <= b.size()) {
      p.pts = readStamp(b.subspan(i, 5));
      i += 5;
    } else if ((b[i] & 0xf0) == 0x30 && i + 10 <= b.size()) {
      p.pts = readStamp(b.subspan(i, 5));
      p.dts = readStamp(b.subspan(i + 5, 5));
      i += 10;
    } else if (b[i] == 0x0f) {
      i += 1;
    } else {
      return std::nullopt;
    }
    p.payload = i;
  }
  if (p.payload > p.size) return std::nullopt;
  return p;
}

bool isTsSync(Reader& r, std::uint64_t pos) {
  for (int k = 0; k < 3; ++k) {
    Bytes b = r.at(pos + k * kTs, 1);
    if (b.empty() || b[0] != 0x47) return k > 0 && pos + k * kTs >= r.size();
  }
  return true;
}

// The first place at or after pos, within kSyncReach, where packets of the format begin.
std::optional<std::uint64_t> syncAt(Reader& r, Format format, std::uint64_t pos) {
  const std::uint64_t end = std::min(r.size(), pos + kSyncReach);
  while (pos + 4 <= end) {
    Bytes b = r.at(pos, std::size_t(std::min<std::uint64_t>(kWindow, end - pos)));
    if (b.size() < 4) return std::nullopt;
    std::size_t i = 0;
    if (format == Format::ts) {
      while (i < b.size() && b[i] != 0x47) ++i;
      if (i == b.size()) {
        pos += i;
        continue;
      }
      if (isTsSync(r, pos + i)) return pos + i;
      pos += i + 1;
      continue;
    }
    while (i + 3 < b.size() && !(b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0xba))
      ++i;
    if (i + 3 >= b.size()) {
      pos += i;  // the last three bytes may begin a start code
      if (b.size() < 4 || i == 0) return std::nullopt;
      continue;
    }
    const std::uint64_t at = pos + i;
    std::optional<PsPacket> pack = psPacketAt(r, at);
    if (pack && psPacketAt(r, at + pack->size)) return at;
    pos = at + 1;
  }
  return std::nullopt;
}

// A piece of one stream's data as the container carries it.
struct Chunk {
  std::uint64_t at = 0;  // where the packet carrying it begins
  unsigned stream = 0;   // program stream: the stream id; transport stream: the PID
  bool start = false;    // a PES packet begins with it
  std::optional<std::int64_t> pts, dts;
  std::uint64_t data = 0;  // where its data lies in the file
  std::size_t size = 0;
};

// What the walks need to know of a recording.
struct Stream {
  Format format = Format::ps;
  std::uint64_t first = 0;  // where its first packet lies
  unsigned video = 0;       // the stream id or PID of its (first) video stream
  Codec codec = Codec::unknown;
  std::int64_t start = 0;                  // its first time stamp: the earliest of its streams'
  std::map<unsigned, std::uint8_t> types;  // stream types, by stream id or PID
  std::vector<unsigned> pmtPids;           // transport stream: where its programs are described

  std::int64_t time(std::int64_t pts) const { return ticksBetween(start, pts); }
  bool media(unsigned id) const {
    if (format == Format::ps) return isPes(id);
    return types.count(id) > 0;
  }
};

// Steps from packet to packet, and past bytes that are none to the next place packets
// begin, returning the data of the PES streams.
class Demux {
 public:
  Demux(Reader& r, const Stream& s, std::uint64_t pos) : r_(r), s_(s), pos_(pos) {}

  std::optional<Chunk> next() {
    for (;;) {
      if (pos_ >= r_.size()) return std::nullopt;
      std::optional<Chunk> c;
      bool ok = s_.format == Format::ps ? ps(c) : ts(c);
      if (!ok) {
        std::optional<std::uint64_t> sync = syncAt(r_, s_.format, pos_ + 1);
        if (!sync) return std::nullopt;
        pos_ = *sync;
        continue;
      }
      if (c) return c;
    }
  }

  // For the head: the program stream maps, and the transport stream's tables, as read.
  std::function<void(Bytes)> onMap;
  std::function<void(unsigned pid, Bytes section)> onSection;

 private:
  bool ps(std::optional<Chunk>& c) {
    std::optional<PsPacket> p = psPacketAt(r_, pos_);
    if (!p) return false;
    const std::uint64_t at = pos_;
    pos_ += p->size;
    if (p->id == 0xbc && onMap) onMap(r_.at(at, p->size));
    if (!isPes(p->id)) return true;
    Chunk k;
    k.at = at;
    k.stream = p->id;
    k.start = true;
    k.pts = p->pts;
    k.dts = p->dts;
    k.data = at + p->payload;
    k.size = p->size - p->payload;
    c = k;
    return true;
  }

  bool ts(std::optional<Chunk>& c) {
    Bytes b = r_.at(pos_, kTs);
    if (b.size() < kTs || b[0] != 0x47) return false;
    const std::uint64_t at = pos_;
    pos_ += kTs;
    const unsigned pid = ((b[1] & 0x1fu) << 8) | b[2];
    const bool unitStart = b[1] & 0x40;
    const int control = (b[3] >> 4) & 3;
    std::size_t i = 4;
    if (control & 2) i += 1 + std::size_t(b[4]);
    if (!(control & 1) || i >= kTs) return true;
    if (pid == 0 || std::find(s_.pmtPids.begin(), s_.pmtPids.end(), pid) != s_.pmtPids.end()) {
      if (unitStart && onSection) {
        const std::size_t from = i + 1 + b[i];
        if (from < kTs) onSection(pid, b.subspan(from));
      }
      return true;
    }
    if (!s_.media(pid)) return true;
    Chunk k;
    k.at = at;
    k.stream = pid;
    if (unitStart) {
      if (i + 9 > kTs || b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1) return true;
      std::size_t data = pesHeader(b, i + 6, k.pts, k.dts);
      if (data == 0 || data > kTs) return true;
      k.start = true;
      i = data;
    }
    k.data = at + i;
    k.size = kTs - i;
    c = k;
    return true;
  }

  Reader& r_;
  const Stream& s_;
  std::uint64_t pos_;
};

// The stream types of a program stream map, by stream id.
void readStreamMap(Bytes b, std::map<unsigned, std::uint8_t>& types) {
  if (b.size() < 10) return;
  std::size_t i = 10 + ((std::size_t(b[8]) << 8) | b[9]);
  if (i + 2 > b.size()) return;
  const std::size_t end = std::min(b.size(), i + 2 + ((std::size_t(b[i]) << 8) | b[i + 1]));
  for (i += 2; i + 4 <= end; i += 4 + ((std::size_t(b[i + 2]) << 8) | b[i + 3]))
    types[b[i + 1]] = b[i];
}

// A transport stream's program association table: the PIDs of its programs' maps.
void readPat(Bytes b, std::vector<unsigned>& pmts) {
  if (b.size() < 8 || b[0] != 0) return;
  const std::size_t end = std::min(b.size(), 3 + (((std::size_t(b[1]) & 0xf) << 8) | b[2])) - 4;
  for (std::size_t i = 8; i + 4 <= end; i += 4) {
    const unsigned program = (unsigned(b[i]) << 8) | b[i + 1];
    const unsigned pid = ((b[i + 2] & 0x1fu) << 8) | b[i + 3];
    if (program != 0 && std::find(pmts.begin(), pmts.end(), pid) == pmts.end()) pmts.push_back(pid);
  }
}

// A program map table: its elementary streams' types, by PID.
void readPmt(Bytes b, std::map<unsigned, std::uint8_t>& types, std::vector<unsigned>& order) {
  if (b.size() < 12 || b[0] != 2) return;
  const std::size_t end = std::min(b.size(), 3 + (((std::size_t(b[1]) & 0xf) << 8) | b[2])) - 4;
  std::size_t i = 12 + (((std::size_t(b[10]) & 0xf) << 8) | b[11]);
  for (; i + 5 <= end; i += 5 + (((std::size_t(b[i + 3]) & 0xf) << 8) | b[i + 4])) {
    const unsigned pid = ((b[i + 1] & 0x1fu) << 8) | b[i + 2];
    if (types.emplace(pid, b[i]).second) order.push_back(pid);
  }
}

// ---------------------------------------------------------------------------------------
// Pictures.

// The bits of a NAL unit, its emulation prevention bytes taken out.
class Bits {
 public:
  explicit Bits(Bytes nal, std::size_t max = 512) {
    int zeros = 0;
    for (std::size_t i = 0; i < nal.size() && rbsp_.size() < max; ++i) {
      if (zeros >= 2 && nal[i] == 3) {
        zeros = 0;
        continue;
      }
      zeros = nal[i] == 0 ? zeros + 1 : 0;
      rbsp_.push_back(nal[i]);
    }
  }
  bool ok() const { return ok_; }
  std::uint64_t u(int n) {
    std::uint64_t v = 0;
    for (int k = 0; k < n; ++k) {
      if (pos_ >= rbsp_.size() * 8) {
        ok_ = false;
        return 0;
      }
      v = (v << 1) | ((rbsp_[pos_ / 8] >> (7 - pos_ % 8)) & 1);
      ++pos_;
    }
    return v;
  }
  std::uint64_t ue() {
    int zeros = 0;
    while (ok_ && u(1) == 0)
      if (++zeros > 31) ok_ = false;
    if (!ok_) return 0;
    return ((std::uint64_t(1) << zeros) - 1) + u(zeros);
  }
  std::int64_t se() {
    const std::uint64_t v = ue();
    return (v & 1) ? std::int64_t((v + 1) / 2) : -std::int64_t(v / 2);
  }
  void skip(int n) { u(n); }

 private:
  std::vector<std::uint8_t> rbsp_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// What a slice header's picture order count needs of the parameter sets.
struct Sps {
  int pocType = 0;           // H.264
  int frameNumBits = 0;      // H.264
  bool frameMbsOnly = true;  // H.264
  bool separateColour = false;
  int pocLsbBits = 0;
};
struct Pps {
  unsigned sps = 0;
  bool dependentSlices = false;  // H.265
  bool outputFlag = false;       // H.265
  int extraBits = 0;             // H.265
};

void skipScalingList(Bits& b, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size && b.ok(); ++j) {
    if (next != 0) next = int((last + b.se() + 256) % 256);
    last = next == 0 ? last : next;
  }
}

std::optional<std::pair<unsigned, Sps>> readSps264(Bytes nal) {
  Bits b(nal.subspan(1));
  Sps s;
  const int profile = int(b.u(8));
  b.skip(16);
  const unsigned id = unsigned(b.ue());
  static constexpr int kHigh[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
  if (std::find(std::begin(kHigh), std::end(kHigh), profile) != std::end(kHigh)) {
    const std::uint64_t chroma = b.ue();
    if (chroma == 3) s.separateColour = b.u(1);
    b.ue();
    b.ue();
    b.skip(1);
    if (b.u(1))
      for (int i = 0; i < (chroma == 3 ? 12 : 8); ++i)
        if (b.u(1)) skipScalingList(b, i < 6 ? 16 : 64);
  }
  s.frameNumBits = int(b.ue()) + 4;
  s.pocType = int(b.ue());
  if (s.pocType == 0) {
    s.pocLsbBits = int(b.ue()) + 4;
  } else if (s.pocType == 1) {
    return std::nullopt;  // not worked out here
  }
  b.ue();
  b.skip(1);
  b.ue();
  b.ue();
  s.frameMbsOnly = b.u(1);
  if (!b.ok() || s.frameNumBits > 16 || s.pocLsbBits > 16) return std::nullopt;
  return std::make_pair(id, s);
}

void skipSubLayers(Bits& b, int maxSubLayersMinus1) {
  b.skip(88 + 8);  // the general profile, tier and level
  std::vector<std::pair<bool, bool>> present;
  for (int i = 0; i < maxSubLayersMinus1; ++i) {
    const bool profile = b.u(1), level = b.u(1);
    present.emplace_back(profile, level);
  }
  if (maxSubLayersMinus1 > 0)
    for (int i = maxSubLayersMinus1; i < 8; ++i) b.skip(2);
  for (auto [profile, level] : present) {
    if (profile) b.skip(88);
    if (level) b.skip(8);
  }
}

std::optional<std::pair<unsigned, Sps>> readSps265(Bytes nal) {
  Bits b(nal.subspan(2));
  Sps s;
  b.skip(4);
  const int subLayers = int(b.u(3));
  b.skip(1);
  skipSubLayers(b, subLayers);
  const unsigned id = unsigned(b.ue());
  if (b.ue() == 3) s.separateColour = b.u(1);
  b.ue();
  b.ue();
  if (b.u(1))
    for (int i = 0; i < 4; ++i) b.ue();
  b.ue();
  b.ue();
  s.pocLsbBits = int(b.ue()) + 4;
  if (!b.ok() || s.pocLsbBits > 16) return std::nullopt;
  return std::make_pair(id, s);
}

std::optional<std::pair<unsigned, Pps>> readPps(Codec codec, Bytes nal) {
  Bits b(nal.subspan(codec == Codec::h264 ? 1 : 2));
  Pps p;
  const unsigned id = unsigned(b.ue());
  p.sps = unsigned(b.ue());
  if (codec == Codec::h265) {
    p.dependentSlices = b.u(1);
    p.outputFlag = b.u(1);
    p.extraBits = int(b.u(3));
  }
  if (!b.ok()) return std::nullopt;
  return std::make_pair(id, p);
}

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

// One picture (access unit) of the video, in decoding order.
struct Picture {
  std::uint64_t at = 0;                  // where the packet in which it begins lies
  std::uint64_t begin = 0, end = 0;      // its bytes, counted in the video's data as read
  std::optional<std::int64_t> pts, dts;  // its own stamps, in ticks from the recording's start
  std::int64_t carried = 0;              // the last stamp before it, as a demuxer carries it
  bool own = false;                      // it came with its own stamp
  bool packed = false;  // it begins inside a packet, not with one (the muxer packs pictures)
  Kind kind = Kind::unknown;
  bool ordered = false;  // its place in presentation order is known:
  int epoch = 0;         // counted up at each picture that starts the order count anew
  std::int64_t poc = 0;  // and its picture order count
};

// Splits the video's data into pictures, by the NAL units that begin one, and works out
// each one's kind and picture order count from its first bytes.
class Splitter {
 public:
  Splitter(const Stream& s, bool keepData) : s_(s), keep_(keepData) {}

  // The pictures complete so far; the one still being read is not among them.
  std::vector<Picture> pictures;

  // Where the video's data as read lies in the file: (offset in the data, file offset,
  // bytes), for chunks kept.
  struct Piece {
    std::uint64_t begin, file;
    std::size_t size;
  };
  std::vector<Piece> pieces;

  void feed(const Chunk& c, Bytes data) {
    if (keep_) pieces.push_back({pos_, c.data, data.size()});
    prev_ = now_;
    now_ = {pos_, c.at, c.start ? c.pts : std::nullopt, c.start ? c.dts : std::nullopt};
    if (c.pts) last_ = s_.time(*c.pts);
    for (std::size_t i = 0; i < data.size();) {
      if (need_ == 0 && !(cur_ && head_.size() < kPictureHead)) {
        // Nothing to keep until the next start code: on to the next 1 and the zeros
        // before it.
        const void* one = std::memchr(data.data() + i, 1, data.size() - i);
        const std::size_t j =
            one ? std::size_t(static_cast<const std::uint8_t*>(one) - data.data()) : data.size();
        if (j > i) {
          std::size_t k = j;
          while (k > i && j - k < 3 && data[k - 1] == 0) --k;
          zeros_ = k == i ? zeros_ + int(j - k) : int(j - k);
          pos_ += j - i;
          i = j;
          if (i == data.size()) break;
        }
      }
      byte(data[i++]);
    }
  }

  // The video's data has ended: the picture being read is complete.
  void finish() {
    close(pos_);
    cur_ = false;
  }

 private:
  void byte(std::uint8_t x) {
    if (cur_ && head_.size() < kPictureHead) head_.push_back(x);
    if (need_ > 0) {
      hdr_[hdrLen_++] = x;
      if (--need_ == 0) nal();
    } else if (x == 1 && zeros_ >= 2) {
      startCode_ = pos_ - std::min(zeros_, 3);
      need_ = s_.codec == Codec::h264 ? 2 : 3;
      hdrLen_ = 0;
    }
    zeros_ = x == 0 ? zeros_ + 1 : 0;
    ++pos_;
  }

  // A NAL unit's header (and first slice byte) has been read.
  void nal() {
    bool vcl = false, first = false, begins = false;
    if (s_.codec == Codec::h264) {
      const int t = hdr_[0] & 0x1f;
      vcl = t >= 1 && t <= 5;
      first = vcl && (hdr_[1] & 0x80);
      begins = t == 9 || (t >= 6 && t <= 8) || (t >= 14 && t <= 18);
    } else {
      const int t = (hdr_[0] >> 1) & 0x3f;
      vcl = t < 32;
      first = vcl && (hdr_[2] & 0x80);
      begins = t == 35 || (t >= 32 && t <= 34) || t == 39 || (t >= 41 && t <= 44) ||
               (t >= 48 && t <= 55);
    }
    if (beginsPicture(begins, first)) {
      close(startCode_);
      cur_ = true;
      hasVcl_ = false;
      Picture p;
      p.begin = startCode_;
      p.packed = startCode_ != now_.begin;
      p.carried = last_;
      // A packet's stamps belong to the first picture whose first byte lies in it.
      Held& in = startCode_ >= now_.begin ? now_ : prev_;
      p.at = in.at;
      if (in.pts) {
        p.own = true;
        p.pts = s_.time(*in.pts);
        if (in.dts) p.dts = s_.time(*in.dts);
        in.pts.reset();
      }
      open_ = p;
      head_.assign({0, 0, 1});
      head_.insert(head_.end(), hdr_, hdr_ + hdrLen_);
    }
    if (vcl) hasVcl_ = true;
  }

  // A delimiter, parameter set or SEI after the slices of a picture, or a picture's first
  // slice after another's, begins the next picture.
  bool beginsPicture(bool begins, bool firstSlice) const {
    if (!cur_) return begins || firstSlice;
    return hasVcl_ && (begins || firstSlice);
  }

  void close(std::uint64_t end) {
    if (!cur_) return;
    open_.end = end;
    describe(open_);
    pictures.push_back(open_);
  }

  // The kind and order count of a picture, from its first bytes: the first slice decides
  // its kind, as FFmpeg's parser decides.
  void describe(Picture& p) {
    Bytes b(head_);
    bool recovery = false;
    for (std::size_t i = nextNal(b, 0); i + 1 < b.size(); i = nextNal(b, i)) {
      const std::size_t end = nextNal(b, i);
      Bytes nal = b.subspan(i, end - i);
      if (s_.codec == Codec::h264) {
        const int type = b[i] & 0x1f;
        if (type == 7) {
          if (auto sps = readSps264(nal)) sps_[sps->first] = sps->second;
        } else if (type == 8) {
          if (auto pps = readPps(s_.codec, nal)) pps_[pps->first] = pps->second;
        } else if (type == 6) {
          recovery = recovery || hasRecoveryPoint(nal.subspan(1));
        } else if (type >= 1 && type <= 5) {
          p.kind = type == 5 || recovery ? Kind::key : Kind::other;
          order264(p, nal, type == 5, (b[i] >> 5) & 3);
          return;
        }
      } else {
        const int type = (b[i] >> 1) & 0x3f;
        if (type == 33) {
          if (auto sps = readSps265(nal)) sps_[sps->first] = sps->second;
        } else if (type == 34) {
          if (auto pps = readPps(s_.codec, nal)) pps_[pps->first] = pps->second;
        } else if (type < 32) {
          p.kind = type >= 16 && type <= 23 ? Kind::key : Kind::other;
          order265(p, nal, type, (b[i + 1] & 7) - 1);
          return;
        }
      }
    }
  }

  // The full order count from its low bits, against the previous reference picture's.
  std::int64_t fromLsb(std::int64_t lsb, int bits) {
    const std::int64_t max = std::int64_t(1) << bits;
    std::int64_t msb = prevMsb_;
    if (lsb < prevLsb_ && prevLsb_ - lsb >= max / 2)
      msb += max;
    else if (lsb > prevLsb_ && lsb - prevLsb_ > max / 2)
      msb -= max;
    return msb + lsb;
  }

  void setPrev(std::int64_t poc, int bits) {
    const std::int64_t max = std::int64_t(1) << bits;
    prevLsb_ = ((poc % max) + max) % max;
    prevMsb_ = poc - prevLsb_;
  }

  void order264(Picture& p, Bytes nal, bool idr, int refIdc) {
    Bits b(nal.subspan(1), 64);
    b.ue();
    b.ue();
    auto pps = pps_.find(unsigned(b.ue()));
    if (pps == pps_.end()) return;
    auto sps = sps_.find(pps->second.sps);
    if (sps == sps_.end()) return;
    const Sps& s = sps->second;
    if (s.separateColour) b.skip(2);
    b.skip(s.frameNumBits);
    if (!s.frameMbsOnly && b.u(1)) return;  // a field: not worked out here
    if (idr) {
      b.ue();
      ++epoch_;
      prevMsb_ = prevLsb_ = 0;
    }
    if (s.pocType == 2) {
      p.poc = ++count_;  // decoding order is presentation order
    } else {
      const std::int64_t lsb = std::int64_t(b.u(s.pocLsbBits));
      if (!b.ok()) return;
      p.poc = fromLsb(lsb, s.pocLsbBits);
      if (refIdc != 0) setPrev(p.poc, s.pocLsbBits);
    }
    p.epoch = epoch_;
    p.ordered = b.ok();
  }

  void order265(Picture& p, Bytes nal, int type, int temporalId) {
    Bits b(nal.subspan(2), 64);
    b.skip(1);  // the first slice of its picture
    if (type >= 16 && type <= 23) b.skip(1);
    auto pps = pps_.find(unsigned(b.ue()));
    if (pps == pps_.end()) return;
    auto sps = sps_.find(pps->second.sps);
    if (sps == sps_.end()) return;
    const Sps& s = sps->second;
    b.skip(pps->second.extraBits);
    b.ue();
    if (pps->second.outputFlag) b.skip(1);
    if (s.separateColour) b.skip(2);
    if (type == 19 || type == 20) {
      ++epoch_;
      p.poc = 0;
      prevMsb_ = prevLsb_ = 0;
    } else {
      const std::int64_t lsb = std::int64_t(b.u(s.pocLsbBits));
      if (!b.ok()) return;
      if (type >= 16 && type <= 18) {  // a broken link: the count starts anew
        ++epoch_;
        prevMsb_ = 0;
        prevLsb_ = lsb;
      }
      p.poc = fromLsb(lsb, s.pocLsbBits);
    }
    // Pictures of the lowest sub-layer that others refer to carry the count on.
    const bool leadingOrNonRef = (type <= 14 && type % 2 == 0) || (type >= 6 && type <= 9);
    if (temporalId == 0 && !leadingOrNonRef) setPrev(p.poc, s.pocLsbBits);
    p.epoch = epoch_;
    p.ordered = b.ok();
  }

  // The chunk being read and the one before: where their data begins, and the stamps no
  // picture has taken yet.
  struct Held {
    std::uint64_t begin = 0, at = 0;
    std::optional<std::int64_t> pts, dts;
  };

  const Stream& s_;
  bool keep_;
  Held now_, prev_;
  std::int64_t last_ = 0;
  std::uint64_t pos_ = 0;
  int zeros_ = 0;
  int need_ = 0;
  std::uint8_t hdr_[3] = {};
  int hdrLen_ = 0;
  std::uint64_t startCode_ = 0;
  bool cur_ = false, hasVcl_ = false;
  Picture open_;
  std::vector<std::uint8_t> head_;
  std::map<unsigned, Sps> sps_;
  std::map<unsigned, Pps> pps_;
  int epoch_ = 0;
  std::int64_t prevMsb_ = 0, prevLsb_ = 0, count_ = 0;
};

// Gives every picture a presentation time: its own stamp, else one worked out from its
// place in presentation order between the stamped pictures around it. False when a
// picture without a stamp has no known place.
bool fillTimes(std::vector<Picture>& pics) {
  std::vector<std::size_t> order(pics.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  bool missing = false;
  for (const Picture& p : pics) missing = missing || !p.pts;
  if (!missing) return true;
  for (const Picture& p : pics)
    if (!p.ordered) return false;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (pics[a].epoch != pics[b].epoch) return pics[a].epoch < pics[b].epoch;
    return pics[a].poc < pics[b].poc;
  });
  // Between stamped pictures, in presentation order, the others are spaced evenly.
  std::vector<std::size_t> stamped;
  for (std::size_t r = 0; r < order.size(); ++r)
    if (pics[order[r]].pts) stamped.push_back(r);
  if (stamped.size() < 2) return false;
  for (std::size_t k = 0; k + 1 < stamped.size(); ++k)
    if (*pics[order[stamped[k + 1]]].pts <= *pics[order[stamped[k]]].pts) return false;
  std::size_t k = 0;
  for (std::size_t r = 0; r < order.size(); ++r) {
    while (k + 2 < stamped.size() && stamped[k + 1] < r) ++k;
    Picture& p = pics[order[r]];
    if (p.pts) continue;
    const std::size_t lo = stamped[k], hi = stamped[k + 1];
    const double step = double(*pics[order[hi]].pts - *pics[order[lo]].pts) / double(hi - lo);
    p.pts = *pics[order[lo]].pts + std::llround(step * (double(r) - double(lo)));
  }
  return true;
}

std::optional<Stream> readHead(Reader& r) {
  Stream s;
  std::optional<std::uint64_t> first = syncAt(r, Format::ps, 0);
  std::optional<std::uint64_t> firstTs = syncAt(r, Format::ts, 0);
  if (firstTs && (!first || *firstTs < *first)) {
    s.format = Format::ts;
    first = firstTs;
  }
  if (!first) return std::nullopt;
  s.first = *first;
  std::map<unsigned, std::int64_t> firstPts;
  std::vector<unsigned> order;
  Codec guessed = Codec::unknown;
  Demux d(r, s, s.first);
  d.onMap = [&](Bytes b) { readStreamMap(b, s.types); };
  d.onSection = [&](unsigned pid, Bytes b) {
    if (pid == 0)
      readPat(b, s.pmtPids);
    else
      readPmt(b, s.types, order);
  };
  // A transport stream's packets are read once its map is known.
  while (std::optional<Chunk> c = d.next()) {
    if (c->at >= s.first + kHeadBytes) break;
    auto type = s.types.find(c->stream);
    const bool video = s.format == Format::ps ? isVideo(c->stream)
                                              : type != s.types.end() &&
                                                    (type->second == 0x1b || type->second == 0x24);
    if (c->pts) {
      auto [it, added] = firstPts.try_emplace(c->stream, *c->pts);
      if (!added && ticksBetween(it->second, *c->pts) < 0 &&
          ticksBetween(it->second, *c->pts) > -kReorder)
        it->second = *c->pts;  // B-frames: the earliest of the first pictures
    }
    if (video && s.video == 0 && c->start) {
      s.video = c->stream;
      guessed = guessCodec(r.at(c->data, c->size));
    }
  }
  if (s.video == 0) return std::nullopt;
  auto type = s.types.find(s.video);
  if (type == s.types.end())
    s.codec = guessed;
  else if (type->second == 0x1b)
    s.codec = Codec::h264;
  else if (type->second == 0x24)
    s.codec = Codec::h265;
  if (s.codec == Codec::unknown || !firstPts.count(s.video)) return std::nullopt;
  // FFmpeg counts "-ss" from the earliest first time stamp of the streams it reads.
  const std::int64_t video = firstPts[s.video];
  std::int64_t earliest = 0;
  for (const auto& [id, pts] : firstPts) earliest = std::min(earliest, ticksBetween(video, pts));
  s.start = ((video + earliest) % kWrap + kWrap) % kWrap;
  return s;
}

// The time of the first video stamp at or after pos.
std::optional<std::int64_t> pictureAfter(Reader& r, const Stream& s, std::uint64_t pos) {
  std::optional<std::uint64_t> at = syncAt(r, s.format, pos);
  if (!at) return std::nullopt;
  Demux d(r, s, *at);
  while (std::optional<Chunk> c = d.next()) {
    if (c->at > *at + kSyncReach) break;
    if (c->stream == s.video && c->pts) return s.time(*c->pts);
  }
  return std::nullopt;
}

// Where a walk must begin to pass every picture from time t on.
std::uint64_t walkFrom(Reader& r, const Stream& s, std::int64_t t) {
  std::uint64_t lo = s.first, hi = r.size();
  if (t <= 0) return lo;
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

struct Walked {
  bool ok = true;  // false: the stamps jump back, or the walk read too much
  std::vector<Picture> pictures;
  std::vector<Splitter::Piece> pieces;
  std::vector<Chunk> sound;  // with keepData: the chunks of the other streams
};

// Splits the pictures from `from` on until the stamps pass `until` by more than pictures
// are reordered, and gives each a time. With keepData, what restampStretch needs too.
Walked walk(Reader& r, const Stream& s, std::uint64_t from, std::int64_t until, bool keepData,
            std::uint64_t maxBytes) {
  Walked w;
  std::optional<std::uint64_t> at = syncAt(r, s.format, from);
  if (!at) return {false, {}, {}, {}};
  Splitter split(s, keepData);
  Demux d(r, s, *at);
  std::optional<std::int64_t> last;
  const std::uint64_t read0 = r.bytesRead();
  bool ended = true;  // the walk read to the end of the recording
  while (std::optional<Chunk> c = d.next()) {
    if (r.bytesRead() - read0 > maxBytes) return {false, {}, {}, {}};
    if (c->stream != s.video) {
      if (keepData && !(s.format == Format::ps && isVideo(c->stream))) w.sound.push_back(*c);
      continue;
    }
    if (c->pts) {
      const std::int64_t t = s.time(*c->pts);
      // Pictures may come a little out of order (B-frames); more back is a jump, and the
      // binary search that found `from` cannot be trusted.
      if (last && t < *last - kReorder) return {false, {}, {}, {}};
      if (!last || t > *last) last = t;
      if (t > until + kReorder) {
        ended = false;
        break;
      }
    }
    split.feed(*c, r.at(c->data, c->size));
  }
  if (ended) split.finish();
  w.pictures = std::move(split.pictures);
  w.pieces = std::move(split.pieces);
  // Pictures without a stamp are placed by their order count, which only a key frame's
  // parameter sets let the walk read: those before the first key frame go.
  const auto unstamped = [](const Picture& p) { return !p.pts; };
  if (std::any_of(w.pictures.begin(), w.pictures.end(), unstamped)) {
    auto key = std::find_if(w.pictures.begin(), w.pictures.end(),
                            [](const Picture& p) { return p.kind == Kind::key; });
    w.pictures.erase(w.pictures.begin(), key);
  }
  if (!fillTimes(w.pictures)) w.ok = false;
  return w;
}

bool reorders(const std::vector<Picture>& pics) {
  for (std::size_t i = 0; i < pics.size(); ++i) {
    if (pics[i].dts && pics[i].pts && *pics[i].dts != *pics[i].pts) return true;
    if (i > 0 && pics[i].pts && pics[i - 1].pts && *pics[i].pts < *pics[i - 1].pts) return true;
  }
  return false;
}

// The last picture, in decoding order from `from` on, that a copy ending at `last` must
// hold: the last one shown before `last`, and after it those shown between the pictures
// decoded before it, so that the picture has no gap.
std::size_t lastToDecode(const std::vector<Picture>& pics, std::size_t from, std::int64_t last) {
  std::size_t end = from;
  for (std::size_t i = from; i < pics.size(); ++i)
    if (*pics[i].pts < last) end = i;
  // The pictures decoded before it that are shown after the interval are those it is
  // decoded from.
  std::int64_t shown = last;
  for (std::size_t i = from; i <= end && i < pics.size(); ++i)
    shown = std::max(shown, *pics[i].pts);
  while (end + 1 < pics.size() && *pics[end + 1].pts < shown) ++end;
  return end;
}

struct Key {
  std::size_t index = 0;  // in the walk's pictures
  bool restamp = false;
  bool reorders = false;
};

// The last key frame at or before `until`, walking back as far as it takes.
std::optional<Key> findKey(Reader& r, const Stream& s, std::int64_t until, Walked& out,
                           bool keepData, std::int64_t to) {
  for (std::int64_t reach = kFirstReach;; reach *= 4) {
    const std::uint64_t from = until <= reach ? s.first : walkFrom(r, s, until - reach);
    Walked w = walk(r, s, from, keepData ? to : until, keepData,
                    keepData ? ~std::uint64_t(0) : kMaxScanBytes);
    if (!w.ok) return std::nullopt;
    std::optional<std::size_t> key;
    for (std::size_t i = 0; i < w.pictures.size(); ++i)
      if (w.pictures[i].kind == Kind::key && *w.pictures[i].pts <= until) key = i;
    if (key) {
      Key k;
      k.index = *key;
      bool packed = false;
      for (std::size_t i = *key; i < w.pictures.size(); ++i) {
        const Picture& p = w.pictures[i];
        if (p.carried > until + kReorder) break;
        k.restamp = k.restamp || !p.own;
        packed = packed || p.packed;
      }
      k.reorders = reorders(w.pictures);
      // A muxer that packs pictures into packets of its size stamps only the packets a
      // picture begins in: pictures smaller than a packet, later in the interval, go
      // without. Reordered, FFmpeg cannot time them.
      k.restamp = k.restamp || (s.format == Format::ps && k.reorders && packed);
      out = std::move(w);
      return k;
    }
    if (from == s.first) return std::nullopt;
  }
}

std::int64_t ticks(double seconds) { return std::llround(seconds * kClock); }

std::optional<Stream> headFor(Reader& r, double at) {
  std::optional<Stream> s = readHead(r);
  // Times beyond about 13 hours cannot be told apart across the time stamps' wrap.
  if (!s || !(at >= 0 && at < double(kWrap) / 2 / kClock)) return std::nullopt;
  return s;
}

std::optional<CutPoints> cutPoints(Reader& r, double start, double end) {
  std::optional<Stream> s = headFor(r, start);
  if (!s) return std::nullopt;
  // A millisecond of slack: times are given to the millisecond.
  const std::int64_t until = ticks(start) + kClock / 1000;
  Walked w;
  std::optional<Key> k = findKey(r, *s, until, w, false, 0);
  if (!k) return std::nullopt;
  const Picture& key = w.pictures[k->index];
  CutPoints cp;
  cp.key = double(*key.pts) / kClock;
  cp.enter = double(key.dts ? std::min(*key.dts, *key.pts) : *key.pts) / kClock;
  cp.restamp = k->restamp;
  if (k->reorders && !k->restamp && end > start) {
    // The picture decoded last among those of the interval.
    const std::int64_t last = ticks(end) - kClock / 1000;
    Walked e = walk(r, *s, walkFrom(r, *s, last - 2 * kReorder), last, false, kMaxScanBytes);
    if (e.ok && !e.pictures.empty()) {
      std::int64_t step = kClock;
      for (std::size_t i = 1; i < e.pictures.size(); ++i)
        step = std::min(step, std::abs(*e.pictures[i].pts - *e.pictures[i - 1].pts));
      const Picture& p = e.pictures[lastToDecode(e.pictures, 0, last)];
      cp.videoEnd =
          double((p.dts ? *p.dts : *p.pts) + std::max<std::int64_t>(step / 2, 90)) / kClock;
    }
  }
  return cp;
}

std::optional<double> keyFrameBefore(Reader& r, double at) {
  std::optional<Stream> s = headFor(r, at);
  if (!s) return std::nullopt;
  Walked w;
  std::optional<Key> k = findKey(r, *s, ticks(at) + kClock / 1000, w, false, 0);
  if (!k) return std::nullopt;
  return double(*w.pictures[k->index].pts) / kClock;
}

// ---------------------------------------------------------------------------------------
// The restamped copy.

class Writer {
 public:
  explicit Writer(platform::File f) : f_(std::move(f)) {}
  void put(std::initializer_list<std::uint8_t> b) { buf_.insert(buf_.end(), b); }
  void put(Bytes b) { buf_.insert(buf_.end(), b.begin(), b.end()); }
  void put16(std::size_t v) { put({std::uint8_t(v >> 8), std::uint8_t(v)}); }
  void stamp(int prefix, std::int64_t t) {
    t = ((t % kWrap) + kWrap) % kWrap;
    put({std::uint8_t((prefix << 4) | (((t >> 30) & 7) << 1) | 1), std::uint8_t(t >> 22),
         std::uint8_t((((t >> 15) & 0x7f) << 1) | 1), std::uint8_t(t >> 7),
         std::uint8_t(((t & 0x7f) << 1) | 1)});
  }
  void pack(std::int64_t scr) {
    scr = std::max<std::int64_t>(0, scr) % kWrap;
    put({0, 0, 1, 0xba});
    put({std::uint8_t(0x44 | (((scr >> 30) & 7) << 3) | ((scr >> 28) & 3)), std::uint8_t(scr >> 20),
         std::uint8_t(0x04 | (((scr >> 15) & 0x1f) << 3) | ((scr >> 13) & 3)),
         std::uint8_t(scr >> 5), std::uint8_t(0x04 | ((scr & 0x1f) << 3)), 0x01});
    const unsigned mux = 0x3fffff;  // the rate is not kept to
    put({std::uint8_t(mux >> 14), std::uint8_t(mux >> 6), std::uint8_t(((mux & 0x3f) << 2) | 3),
         0xf8});
  }
  // One PES packet: id, stamps (the first of a picture's packets), data.
  void pes(std::uint8_t id, std::optional<std::int64_t> pts, std::optional<std::int64_t> dts,
           Bytes data) {
    const std::size_t header = pts ? (dts ? 10 : 5) : 0;
    put({0, 0, 1, id});
    put16(3 + header + data.size());
    put({0x80, std::uint8_t(pts ? (dts ? 0xc0 : 0x80) : 0), std::uint8_t(header)});
    if (pts) stamp(dts ? 3 : 2, *pts);
    if (pts && dts) stamp(1, *dts);
    put(data);
  }
  Status flush(bool all) {
    if (!all && buf_.size() < (1 << 20)) return {};
    Status st = f_.write(buf_.data(), buf_.size());
    buf_.clear();
    return st;
  }
  Status close() {
    Status st = flush(true);
    Status closed = f_.close();
    return st ? closed : st;
  }

 private:
  platform::File f_;
  std::vector<std::uint8_t> buf_;
};

// The bytes [begin, end) of the video's data as read, by the pieces that hold them.
void videoBytes(Reader& r, const std::vector<Splitter::Piece>& pieces, std::size_t& k,
                std::uint64_t begin, std::uint64_t end, std::vector<std::uint8_t>& out) {
  out.clear();
  if (k >= pieces.size()) k = pieces.empty() ? 0 : pieces.size() - 1;
  while (k > 0 && pieces[k].begin > begin) --k;
  for (; k < pieces.size() && pieces[k].begin < end; ++k) {
    const Splitter::Piece& p = pieces[k];
    if (p.begin + p.size <= begin) continue;
    const std::uint64_t from = std::max(begin, p.begin), to = std::min(end, p.begin + p.size);
    Bytes b = r.at(p.file + (from - p.begin), std::size_t(to - from));
    out.insert(out.end(), b.begin(), b.end());
    if (to == end) break;
  }
}

Result<double> writeRestamped(Reader& r, double start, double end, const std::string& dest,
                              bool& created) {
  std::optional<Stream> s = headFor(r, start);
  if (!s || s->format != Format::ps)
    return Err("nu pot reface timpii imaginilor: nu e un flux de program");
  const std::int64_t until = ticks(start) + kClock / 1000, last = ticks(end) - kClock / 1000;
  Walked w;
  std::optional<Key> k = findKey(r, *s, until, w, true, std::max(last, until));
  if (!k) return Err("nu pot reface timpii imaginilor: niciun cadru cheie inainte de inceput");
  const std::vector<Picture>& pics = w.pictures;
  // The pictures written: from the key frame to the last one decoded of the interval's.
  const std::size_t lastNeeded = lastToDecode(pics, k->index, last);
  const std::size_t n = lastNeeded + 1 - k->index;
  std::vector<std::int64_t> sorted;
  for (std::size_t i = k->index; i <= lastNeeded; ++i) sorted.push_back(*pics[i].pts);
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
    return Err("nu pot reface timpii imaginilor: doua imagini cu acelasi timp");
  std::int64_t step = kClock;
  for (std::size_t i = 1; i < sorted.size(); ++i) step = std::min(step, sorted[i] - sorted[i - 1]);
  // Decoding times: the presentation times in order, delayed by as many pictures as the
  // reordering needs.
  std::int64_t delay = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t rank =
        std::lower_bound(sorted.begin(), sorted.end(), *pics[k->index + i].pts) - sorted.begin();
    delay = std::max<std::int64_t>(delay, std::int64_t(i) - rank);
  }
  auto dts = [&](std::size_t i) {
    const std::int64_t j = std::int64_t(i) - delay;
    return j >= 0 ? sorted[std::size_t(j)] : sorted[0] - (-j) * step;
  };
  const std::int64_t base = ticks(kRestampBase);
  const std::int64_t soundFrom = *pics[k->index].pts - kClock, soundTo = last + kClock;

  Result<platform::File> f = platform::createFresh(dest);
  if (!f) return f;
  created = true;
  Writer out(std::move(*f));
  if (s->first > 0 && s->first <= 4096) out.put(r.at(0, std::size_t(s->first)));
  // A stream map with the types the recording gave.
  {
    s->types.try_emplace(s->video, s->codec == Codec::h264 ? 0x1b : 0x24);
    std::vector<std::uint8_t> es;
    for (const auto& [id, type] : s->types)
      if (id <= 0xff) es.insert(es.end(), {type, std::uint8_t(id), 0, 0});
    out.pack(0);
    out.put({0, 0, 1, 0xbc});
    out.put16(10 + es.size());
    out.put({0xe0, 0xff, 0, 0});
    out.put16(es.size());
    out.put(Bytes(es));
    out.put({0, 0, 0, 0});
  }
  std::size_t piece = 0, sound = 0;
  std::map<unsigned, std::int64_t> soundTime;
  std::vector<std::uint8_t> bytes;
  std::int64_t scr = 0;
  auto writeSound = [&](const Chunk& c) -> Status {
    if (c.pts) soundTime[c.stream] = s->time(*c.pts);
    auto t = soundTime.find(c.stream);
    if (t == soundTime.end() || t->second < soundFrom || t->second > soundTo) return {};
    if (c.size > kMaxPes) return Err("nu pot reface timpii imaginilor: pachet audio prea mare");
    Bytes b = r.at(c.data, c.size);
    bytes.assign(b.begin(), b.end());
    out.pack(scr);
    std::optional<std::int64_t> pts;
    if (c.pts) pts = s->time(*c.pts) + base;
    out.pes(std::uint8_t(c.stream), pts, std::nullopt, Bytes(bytes));
    return out.flush(false);
  };
  for (std::size_t i = 0; i < n; ++i) {
    const Picture& p = pics[k->index + i];
    while (sound < w.sound.size() && w.sound[sound].at < p.at)
      if (Status st = writeSound(w.sound[sound++]); !st) return st;
    videoBytes(r, w.pieces, piece, p.begin, p.end, bytes);
    const std::int64_t d = dts(i) + base;
    scr = std::max(scr, d - kClock / 2);
    for (std::size_t at = 0; at < bytes.size() || at == 0; at += kMaxPes) {
      const std::size_t len = std::min(kMaxPes, bytes.size() - at);
      out.pack(scr);
      if (at == 0)
        out.pes(std::uint8_t(s->video), *p.pts + base, d, Bytes(bytes).subspan(at, len));
      else
        out.pes(std::uint8_t(s->video), std::nullopt, std::nullopt, Bytes(bytes).subspan(at, len));
      if (len == 0) break;
    }
    if (Status st = out.flush(false); !st) return st;
  }
  for (; sound < w.sound.size(); ++sound)
    if (Status st = writeSound(w.sound[sound]); !st) return st;
  out.put({0, 0, 1, 0xb9});
  if (Status st = out.close(); !st) return st;
  return double(dts(n - 1) + base + std::max<std::int64_t>(step / 2, 90)) / kClock;
}

// The copy, or none: a copy that failed half-way is removed.
Result<double> restampStretch(Reader& r, double start, double end, const std::string& dest) {
  bool created = false;
  Result<double> made = writeRestamped(r, start, end, dest, created);
  if (!made && created) (void)platform::removeFile(dest);
  return made;
}

}  // namespace

std::optional<CutPoints> cutPoints(const std::string& path, double start, double end) {
  Result<platform::File> f = platform::openRead(path);
  if (!f) return std::nullopt;
  Result<std::uint64_t> size = f->size();
  if (!size) return std::nullopt;
  Reader r(std::move(*f), *size);
  return cutPoints(r, start, end);
}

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

Result<double> restampStretch(const std::string& path, double start, double end,
                              const std::string& dest) {
  Result<platform::File> f = platform::openRead(path);
  if (!f) return f;
  Result<std::uint64_t> size = f->size();
  if (!size) return size;
  Reader r(std::move(*f), *size);
  return restampStretch(r, start, end, dest);
}

Result<double> restampStretch(std::span<const std::uint8_t> recording, double start, double end,
                              const std::string& dest) {
  Reader r(recording);
  return restampStretch(r, start, end, dest);
}

}  // namespace tarnovid
