// The MP4 reader (media/mp4_probe): any box tree is read without a fault, and what it
// reports is sane: no negative or non-finite length.
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_input.h"
#include "media/mp4_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnovid;
  Result<Mp4Info> info = parseMoov(std::span(data, size));
  if (info)
    for (const Mp4Track& t : info->tracks)
      FUZZ_CHECK(std::isfinite(t.duration) && t.duration >= 0, std::to_string(t.duration));
  (void)recordingKind(std::span(data, size));
  return 0;
}
