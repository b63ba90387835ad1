#include "ffmpeg/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace tarnovid {
namespace {

constexpr std::uint8_t kFlagExtra = 0x04;
constexpr std::uint8_t kFlagName = 0x08;
constexpr std::size_t kFixedHeader = 10;
// zlib counts in 32-bit units; a larger stream is fed in pieces.
constexpr std::size_t kMaxFeed = std::size_t{1} << 30;

// Checks the fixed header and reads FNAME. False for a header that does not read.
bool readHeader(std::string_view gz, std::string& name) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(gz[i]); };
  if (gz.size() < kFixedHeader || byte(0) != 0x1f || byte(1) != 0x8b || byte(2) != 8) return false;
  const std::uint8_t flags = byte(3);
  std::size_t pos = kFixedHeader;
  if (flags & kFlagExtra) {
    if (gz.size() < pos + 2) return false;
    pos += 2 + (byte(pos) | (std::size_t{byte(pos + 1)} << 8));
  }
  if (pos > gz.size()) return false;
  if (!(flags & kFlagName)) return true;
  std::size_t end = gz.find('\0', pos);
  if (end == std::string_view::npos) return false;
  std::string stored(gz.substr(pos, end - pos));
  stored = stored.substr(stored.find_last_of("/\\") + 1);
  if (stored != "." && stored != "..") name = stored;
  return true;
}

Err damaged() { return Err("gzip: date deteriorate"); }

}  // namespace

struct GzipReader::Inflater {
  z_stream zs{};
  bool ready = false;
  ~Inflater() {
    if (ready) inflateEnd(&zs);
  }
};

GzipReader::GzipReader(std::string_view gz) : gz_(gz), z_(std::make_unique<Inflater>()) {
  headerOk_ = readHeader(gz, name_);
  // 16 + window bits: zlib reads the gzip wrapper itself and checks the trailer.
  if (headerOk_) z_->ready = inflateInit2(&z_->zs, 16 + MAX_WBITS) == Z_OK;
  headerOk_ = headerOk_ && z_->ready;
}

GzipReader::~GzipReader() = default;

Result<std::size_t> GzipReader::read(void* buf, std::size_t n) {
  if (!headerOk_) return damaged();
  if (ended_ || n == 0) return std::size_t{0};
  z_stream& zs = z_->zs;
  zs.next_out = static_cast<Bytef*>(buf);
  zs.avail_out = static_cast<uInt>(std::min(n, kMaxFeed));
  while (zs.avail_out == std::min(n, kMaxFeed)) {  // until some output, or the end
    if (zs.avail_in == 0 && !gz_.empty()) {
      const std::size_t feed = std::min(gz_.size(), kMaxFeed);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz_.data()));
      zs.avail_in = static_cast<uInt>(feed);
      gz_.remove_prefix(feed);
    }
    const int rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      ended_ = true;
      break;
    }
    if (rc != Z_OK) return damaged();  // bad data or trailer, or Z_BUF_ERROR: cut short
    if (zs.avail_in == 0 && gz_.empty() && zs.avail_out != 0) return damaged();
  }
  return std::min(n, kMaxFeed) - zs.avail_out;
}

}  // namespace tarnovid
