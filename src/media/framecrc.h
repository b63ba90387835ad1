// FFmpeg's own report of the packets of a stream (its "framecrc" output), which the cuts
// and joins ask FFmpeg for to learn where a stream's key frames and first packets lie.
//
// Thread-safety: a pure function.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnovid {

// FFmpeg's "framecrc" report of one stream's packets, in the order written.
struct PacketReport {
  std::string codec;  // FFmpeg's name of the codec ("h264", "hevc")
  struct Packet {
    double pts = 0;  // seconds
    bool key = false;
  };
  std::vector<Packet> packets;
};
// Reads the report of stream `stream`; nullopt when the text holds no such stream.
std::optional<PacketReport> parseFramecrc(std::string_view text, int stream = 0);

}  // namespace tarnovid
