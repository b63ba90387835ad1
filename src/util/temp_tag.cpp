/*
 * Draws one random id per process and joins a rising count to it, so that no two tags of a run are
 * alike.
 */
#include "util/temp_tag.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <random>

namespace tarnovid {

const std::string& runId() {
  static const std::string id = [] {
    std::random_device rd;
    std::uint64_t bits = (std::uint64_t{rd()} << 32) | rd();
    char buf[17];
    // The mask keeps 48 bits, which is exactly twelve digits.
    std::snprintf(buf, sizeof buf, "%012llx",
                  static_cast<unsigned long long>(bits & 0xFFFFFFFFFFFFull));
    return std::string(buf);
  }();
  return id;
}

std::string tempTag() {
  static std::atomic<std::uint64_t> count{0};
  return runId() + "-" + std::to_string(++count);
}

}  // namespace tarnovid
