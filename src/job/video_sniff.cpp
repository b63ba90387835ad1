#include "job/video_sniff.h"

namespace tarnovid {

bool looksLikeVideo(std::string_view head) {
  if (head.starts_with("IMKH")) return true;
  if (head.starts_with(std::string_view("\x00\x00\x01\xBA", 4))) return true;
  if (head.size() >= 8 && head.substr(4, 4) == "ftyp") return true;
  constexpr std::size_t kPacket = 188;
  if (!head.empty() && head[0] == 0x47) {
    // One sync byte alone is any text starting with "G"; a short answer must at least
    // hold one whole packet.
    if (head.size() < kPacket) return false;
    for (std::size_t at = 0; at < head.size(); at += kPacket)
      if (head[at] != 0x47) return false;
    return true;
  }
  return false;
}

}  // namespace tarnovid
