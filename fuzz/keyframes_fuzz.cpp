// The key frame scan of a recording (media/keyframe_scan): any bytes are read without a
// fault, and a key frame it reports before a point never lies after that point. The
// input's first byte picks the point (in half seconds); the rest is the recording.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "fuzz_input.h"
#include "media/keyframe_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnovid;
  if (size == 0) return 0;
  const double at = data[0] * 0.5;
  const std::optional<double> key = keyFrameBefore(std::span(data + 1, size - 1), at);
  FUZZ_CHECK(!key || *key <= at + 0.0011, std::to_string(*key) + " after " + std::to_string(at));
  return 0;
}
