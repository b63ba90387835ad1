// Whether the first bytes of a recorder's answer are a recording at all. A recorder that
// cannot give the recording may answer 200 with a document instead (a manifest, a
// playlist, an HTML or XML error page); such an answer must never become a file.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarnovid {

// How many first bytes looksLikeVideo wants to see (fewer when the answer is shorter).
inline constexpr std::size_t kSniffBytes = 1024;

// True when `head`, the first bytes of an answer (all of it when it is shorter than
// kSniffBytes), begins as a recording: the recorder's 40-byte file header ("IMKH"), an
// MPEG program stream's pack header (00 00 01 BA), an MPEG transport stream (0x47 at
// every 188 bytes seen, or at every 192 from byte 4 in the M2TS form), or an
// MP4/QuickTime file ("ftyp" at byte 4).
bool looksLikeVideo(std::string_view head);

}  // namespace tarnovid
