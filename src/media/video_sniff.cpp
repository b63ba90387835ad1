#include "media/video_sniff.h"

namespace tarnovid {

bool looksLikeVideo(std::string_view head) {
  if (head.starts_with("IMKH")) return true;
  if (head.starts_with(std::string_view("\x00\x00\x01\xBA", 4))) return true;
  if (head.size() >= 8 && head.substr(4, 4) == "ftyp") return true;
  // A transport stream: 188-byte packets, each beginning with the sync byte 0x47; or
  // 192-byte ones with a 4-byte time code in front of each (M2TS). One sync byte alone is
  // any text starting with "G": a short answer must at least hold one whole packet.
  auto packets = [&](std::size_t first, std::size_t size) {
    if (head.size() < first + size) return false;
    for (std::size_t at = first; at < head.size(); at += size)
      if (head[at] != 0x47) return false;
    return true;
  };
  return packets(0, 188) || packets(4, 192);
}

}  // namespace tarnovid
