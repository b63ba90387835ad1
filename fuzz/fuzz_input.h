// Shared by the fuzz targets: a check that stops the run with a message (libFuzzer then
// saves the input that broke it), and the splitting of one input into several pieces.
//
// Pieces are separated by a line that holds only "%%", so that the seeds in corpus/
// stay readable text: "first\n%%\nsecond" is the two pieces "first" and "second".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(cond, what)                                                          \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      std::fprintf(stderr, "%s:%d: check failed: %s (%s)\n", __FILE__, __LINE__, #cond, \
                   std::string(what).c_str());                                          \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)

namespace tarnovid::fuzz {

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline std::vector<std::string> pieces(std::string_view s) {
  static constexpr std::string_view kSep = "\n%%\n";
  std::vector<std::string> out;
  for (;;) {
    const std::size_t at = s.find(kSep);
    out.emplace_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + kSep.size());
  }
}

}  // namespace tarnovid::fuzz
