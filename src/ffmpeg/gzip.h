// Reading a gzip stream (RFC 1952) that lies in memory, block by block, so that a large
// executable is unpacked straight into its file without a copy in memory.
//
// Thread-safety: one reader is used by one thread at a time; readers share nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tarnovid {

class GzipReader {
 public:
  // Reads the header of `gz` at once; the bytes must outlive the reader.
  explicit GzipReader(std::string_view gz);
  ~GzipReader();
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;

  // False when the header does not read (not gzip, not deflate, cut short); read() then
  // fails at once.
  bool headerOk() const { return headerOk_; }
  // The last path element of the file name stored in the header, or empty when it stores
  // none (or only "." or "..").
  const std::string& storedName() const { return name_; }

  // Up to n bytes of the unpacked data. 0 only at the end of the stream, which is reached
  // after the trailer's CRC-32 and length have been checked; damaged data, a mismatch in
  // the trailer and a stream that ends early are errors.
  Result<std::size_t> read(void* buf, std::size_t n);

 private:
  struct Inflater;
  std::string_view gz_;
  bool headerOk_ = false;
  std::string name_;
  std::unique_ptr<Inflater> z_;
  bool ended_ = false;
};

}  // namespace tarnovid
