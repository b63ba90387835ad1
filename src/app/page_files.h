// The page's files (web/), compiled into the program by cmake/embed.cmake: each with the
// path it is served under, its content type and its bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarnovid::app {

struct PageFile {
  const char* path;  // "/index.html", "/app.js", ...
  const char* type;  // the Content-Type it is served with
  const unsigned char* data;
  std::size_t size;
};

extern const PageFile kPageFiles[];
extern const std::size_t kPageFileCount;

// The file served under `path`; "/" is "/index.html". nullptr for a path that is none.
inline const PageFile* pageFile(std::string_view path) {
  if (path == "/") path = "/index.html";
  for (std::size_t i = 0; i < kPageFileCount; ++i)
    if (path == kPageFiles[i].path) return &kPageFiles[i];
  return nullptr;
}

}  // namespace tarnovid::app
