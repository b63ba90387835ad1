/*
 * Walks the box tree of an MP4 to get each track's handler, played length and sample count, and
 * tells a recording's container from its leading bytes. probeMp4 goes over the file's top-level
 * boxes, loads only the moov body and hands it to parseMoov, which descends through nested boxes
 * as views into that one buffer. Lengths are checked before bytes are read, and a box tree that
 * breaks the rules ends in the single error of malformed(). The recordingKind functions are
 * separate from that path and look at signatures alone.
 */
#include "media/mp4_probe.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/files.h"

namespace tarnovid {
namespace {

using Bytes = std::span<const std::uint8_t>;

// A moov box of a recording of hours is a few megabytes (one entry per packet).
constexpr std::uint64_t kMaxMoov = 256ull << 20;

Err malformed() { return Err("nu e un fisier mp4"); }

// Big-endian, as MP4 stores its numbers. There is no bounds check here: the caller must have made
// sure that at + n lies within b, and n may be at most 8.
std::uint64_t be(Bytes b, std::size_t at, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | b[at + i];
  return v;
}

// The body is a view, so a Box must not outlive the bytes it was split from.
struct Box {
  std::string type;
  Bytes body;
};

// The boxes directly inside `b`; nullopt when a size runs past its parent.
std::optional<std::vector<Box>> children(Bytes b) {
  std::vector<Box> out;
  std::size_t at = 0;
  while (at < b.size()) {
    if (b.size() - at < 8) return std::nullopt;
    std::uint64_t size = be(b, at, 4);
    std::size_t head = 8;
    // Size 1 means the real size is a 64-bit number after the type, making the header 16 bytes;
    // size 0 means the box runs to the end of its parent.
    if (size == 1) {
      if (b.size() - at < 16) return std::nullopt;
      size = be(b, at + 8, 8);
      head = 16;
    } else if (size == 0) {
      size = b.size() - at;
    }
    // A size below the header's would make the subspan length wrap around, and a size of 0 here
    // would keep the loop in place. Comparing with what is left, not at + size with the end,
    // avoids overflow.
    if (size < head || size > b.size() - at) return std::nullopt;
    out.push_back(Box{std::string(reinterpret_cast<const char*>(b.data() + at + 4), 4),
                      b.subspan(at + head, size - head)});
    at += size;
  }
  return out;
}

// The first match wins. The pointer leads into the vector, which must stay alive and unchanged
// while it is used.
const Box* find(const std::vector<Box>& boxes, std::string_view type) {
  for (const Box& x : boxes)
    if (x.type == type) return &x;
  return nullptr;
}

// mvhd and mdhd share their start: version, flags, two times, the time scale, the
// duration (32 bits in version 0, 64 in version 1).
struct Header {
  std::uint64_t timescale = 0, duration = 0;
};
std::optional<Header> timeHeader(Bytes b) {
  if (b.size() < 4) return std::nullopt;
  const bool v1 = b[0] == 1;
  const std::size_t need = v1 ? 4 + 8 + 8 + 4 + 8 : 4 + 4 + 4 + 4 + 4;
  if (b.size() < need) return std::nullopt;
  Header h;
  h.timescale = be(b, v1 ? 20 : 12, 4);
  h.duration = be(b, v1 ? 24 : 16, v1 ? 8 : 4);
  // The time scale becomes a divisor in parseMoov.
  if (h.timescale == 0) return std::nullopt;
  return h;
}

// The played length of an edit list in the movie's time scale: its edits that show
// media (an empty edit, media time -1, only delays); nullopt without entries.
std::optional<std::uint64_t> editedLength(Bytes b) {
  if (b.size() < 8) return std::nullopt;
  const bool v1 = b[0] == 1;
  const std::uint64_t count = be(b, 4, 4);
  const std::size_t entry = v1 ? 20 : 12;
  // Dividing the space by the entry size bounds count without a multiplication. With 32 bytes in
  // version 0, (32 - 8) / 12 allows two entries.
  if (count == 0 || (b.size() - 8) / entry < count) return std::nullopt;
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t at = 8 + static_cast<std::size_t>(i) * entry;
    const std::uint64_t seg = be(b, at, v1 ? 8 : 4);
    const std::uint64_t media = be(b, at + (v1 ? 8 : 4), v1 ? 8 : 4);
    const bool empty = v1 ? media == ~0ull : media == 0xFFFFFFFFull;
    if (!empty) total += seg;
  }
  return total;
}

}  // namespace

bool Mp4Info::has(std::string_view handler) const {
  return std::any_of(tracks.begin(), tracks.end(),
                     [&](const Mp4Track& t) { return t.handler == handler; });
}

// A track of zero length gives 0 as well; has() tells the two cases apart.
double Mp4Info::duration(std::string_view handler) const {
  for (const Mp4Track& t : tracks)
    if (t.handler == handler) return t.duration;
  return 0;
}

Result<Mp4Info> parseMoov(Bytes moov) {
  std::optional<std::vector<Box>> top = children(moov);
  if (!top) return malformed();
  const Box* mvhd = find(*top, "mvhd");
  std::optional<Header> movie = mvhd ? timeHeader(mvhd->body) : std::nullopt;
  if (!movie) return malformed();
  Mp4Info info;
  for (const Box& trak : *top) {
    if (trak.type != "trak") continue;
    std::optional<std::vector<Box>> t = children(trak.body);
    const Box* mdia = t ? find(*t, "mdia") : nullptr;
    std::optional<std::vector<Box>> m = mdia ? children(mdia->body) : std::nullopt;
    const Box* mdhd = m ? find(*m, "mdhd") : nullptr;
    const Box* hdlr = m ? find(*m, "hdlr") : nullptr;
    std::optional<Header> media = mdhd ? timeHeader(mdhd->body) : std::nullopt;
    // Past this check t and m surely hold values, since media was reached through both. One track
    // lacking these boxes fails the whole probe.
    if (!media || !hdlr || hdlr->body.size() < 12) return malformed();
    Mp4Track track;
    track.handler.assign(reinterpret_cast<const char*>(hdlr->body.data() + 8), 4);
    track.duration = double(media->duration) / double(media->timescale);
    // The edit list counts in the movie's time scale, mdhd in the track's own. An empty edit of
    // 500 and one of 9000 at scale 1000 give 9 seconds. A missing, unreadable or zero-length list
    // leaves the media's duration.
    if (const Box* edts = find(*t, "edts")) {
      std::optional<std::vector<Box>> e = children(edts->body);
      const Box* elst = e ? find(*e, "elst") : nullptr;
      if (std::optional<std::uint64_t> len = elst ? editedLength(elst->body) : std::nullopt;
          len && *len > 0)
        track.duration = double(*len) / double(movie->timescale);
    }
    // minf/stbl/stsz: the number of samples.
    const Box* minf = find(*m, "minf");
    std::optional<std::vector<Box>> mi = minf ? children(minf->body) : std::nullopt;
    const Box* stbl = mi ? find(*mi, "stbl") : nullptr;
    std::optional<std::vector<Box>> st = stbl ? children(stbl->body) : std::nullopt;
    const Box* stsz = st ? find(*st, "stsz") : nullptr;
    // The count follows version and flags and the common sample size, four bytes each. Without a
    // readable stsz, samples stays 0 and the track is still listed.
    if (stsz && stsz->body.size() >= 12) track.samples = be(stsz->body, 8, 4);
    info.tracks.push_back(std::move(track));
  }
  return info;
}

Result<Mp4Info> probeMp4(const std::string& path) {
  Result<platform::File> f = platform::openRead(path);
  if (!f) return f;
  Result<std::uint64_t> size = f->size();
  if (!size) return size;
  std::uint64_t at = 0;
  bool first = true;
  while (at < *size) {
    // Sixteen bytes cover the longer header form; a box at the file's end may give fewer, and
    // eight are enough for the short form.
    std::uint8_t head[16];
    Result<std::size_t> n = f->readAt(at, head, sizeof head);
    if (!n) return n;
    if (*n < 8) return malformed();
    std::uint64_t boxSize = be(Bytes(head, *n), 0, 4);
    std::uint64_t headLen = 8;
    if (boxSize == 1) {
      if (*n < 16) return malformed();
      boxSize = be(Bytes(head, *n), 8, 8);
      headLen = 16;
    } else if (boxSize == 0) {
      boxSize = *size - at;
    }
    if (boxSize < headLen || boxSize > *size - at) return malformed();
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    if (first && type != "ftyp") return malformed();
    first = false;
    if (type == "moov") {
      // Checked before the allocation, which takes its size from the file.
      if (boxSize - headLen > kMaxMoov) return malformed();
      std::vector<std::uint8_t> body(static_cast<std::size_t>(boxSize - headLen));
      Result<std::size_t> got = f->readAt(at + headLen, body.data(), body.size());
      if (!got) return got;
      if (*got != body.size()) return malformed();
      // The result holds copied strings and numbers, so it may outlive body.
      return parseMoov(body);
    }
    // Steps over the contents unread, so a large mdat ahead of moov costs one header read.
    at += boxSize;
  }
  return malformed();
}

RecordingKind recordingKind(Bytes head) {
  if (head.size() >= 40 && std::memcmp(head.data(), "IMKH", 4) == 0) head = head.subspan(40);
  if (head.size() >= 8 && std::memcmp(head.data() + 4, "ftyp", 4) == 0) return RecordingKind::mp4;
  if (head.size() >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0xBA)
    return RecordingKind::programStream;
  // Three sync bytes one packet apart are required, as a lone 0x47 is just the letter G. The size
  // test makes index 376 readable.
  if (head.size() > 2 * 188 && head[0] == 0x47 && head[188] == 0x47 && head[376] == 0x47)
    return RecordingKind::transportStream;
  return RecordingKind::unknown;
}

// A file that cannot be opened or read counts as unknown, so the caller gets no error.
RecordingKind recordingKind(const std::string& path) {
  Result<platform::File> f = platform::openRead(path);
  if (!f) return RecordingKind::unknown;
  std::uint8_t head[1024];
  Result<std::size_t> n = f->readAt(0, head, sizeof head);
  if (!n) return RecordingKind::unknown;
  return recordingKind(Bytes(head, *n));
}

std::string_view keptExtension(RecordingKind k) {
  switch (k) {
    case RecordingKind::programStream:
      return ".mpg";
    case RecordingKind::transportStream:
      return ".ts";
    case RecordingKind::mp4:
      return ".mp4";
    case RecordingKind::unknown:
      break;
  }
  return ".bin";
}

std::string_view kindWords(RecordingKind k) {
  switch (k) {
    case RecordingKind::programStream:
      return "MPEG program stream";
    case RecordingKind::transportStream:
      return "MPEG transport stream";
    case RecordingKind::mp4:
      return "MP4";
    case RecordingKind::unknown:
      break;
  }
  return "format necunoscut";
}

}  // namespace tarnovid
