// Where the FFmpeg program comes from, and how it is run.
//
// findFFmpeg tries, in order: the copy built into this program (unpacked into
// "<local data folder>/ffmpeg-<first 16 hex digits of its SHA-256>" on first use, and
// reused afterwards while its bytes keep that digest: see platform::localDataDir),
// "ffmpeg" on PATH, and "ffmpeg" beside Tarnovid's own executable.
//
// Thread-safety: every function may be called from any thread at the same time. One
// process-wide lock is held around the check and the unpacking, so concurrent first calls
// never write the same file together and never return a half-written copy.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "util/result.h"

namespace tarnovid {

// An existing unpacked copy larger than this many bytes is used as it is; a smaller
// one (a left-over of a failed or foreign write) is unpacked anew.
inline constexpr std::size_t kReuseThreshold = 1 << 20;

// The full path of an FFmpeg executable, or the empty text when there is none. Called
// afresh for every run, so a copy removed meanwhile is unpacked again.
std::string findFFmpeg();

// The path of the unpacked built-in copy, or the empty text when the build carries no
// copy or it is neither present nor could be made.
std::string embeddedFFmpeg();

// Unpacks the gzip stream `gz` into `folder` (created with its parents, closed to other
// users) under the file name stored in the stream's header ("ffmpeg" when it stores
// none), by way of a ".tmp" file that is renamed when complete and verified against the
// gzip trailer and, when `sha256Hex` is given, against that digest. Returns the file's
// path, or the empty text on any failure, leaving no ".tmp" file behind. A file already
// there is returned without unpacking when it has the digest `sha256Hex` (read anew on
// every call) or, without a digest, when it is larger than kReuseThreshold; any other
// is replaced. The folder must belong to this user and be writable by nobody else,
// since the program found there is executed.
std::string unpackGzip(std::string_view gz, const std::string& folder,
                       std::string_view sha256Hex = {});

// A file path as an FFmpeg argument: a relative path that begins with "-" (a folder
// typed as "-x") would be read as an option, so it is written "./-x/...".
std::string fileArg(const std::string& path);

}  // namespace tarnovid
