// The RTSP address of a camera's stream on a recorder, and the FFmpeg command line that
// turns that stream into motion JPEG on standard output. Pure functions; safe to call
// from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnovid {

enum class Quality { sub, main };

// Percent-encodes `s` for the user-information part of a URL: letters, digits and
// - _ . ~ $ & + , ; = stay, every other byte becomes %XX (upper-case hex), so a
// ":", "@" or "/" in a user name or password cannot change where the URL splits.
std::string userInfoEscape(std::string_view s);

// rtsp://USER:PASS@HOST:554/Streaming/Channels/N, N being the channel followed by "01"
// for the main stream or "02" for the sub-stream (channel × 100 + 1 or + 2). The host
// is used as the user typed it; recorders serve RTSP on 554 whatever their HTTP port.
std::string rtspUrl(const std::string& user, const std::string& pass, const std::string& host,
                    std::int64_t channel, Quality q);

// The RTSP address of a recording's playback stream on the configured recorder: the path
// and query of `playbackUri` (rtsp://ANY-HOST/Streaming/tracks/101/?starttime=...&endtime=...)
// on HOST:554 with the user's credentials. The host in the URI is never used: a recorder
// behind a router names its own inner address there. "" when the URI has no path, or
// holds a space or control byte.
std::string playbackRtspUrl(const std::string& user, const std::string& pass,
                            const std::string& host, std::string_view playbackUri);

// FFmpeg's arguments for one live picture: the camera's address read from standard
// input (liveInput), no audio, scaled to 1280 (main) or 640 (sub) pixels wide, 10
// pictures a second, JPEG quality 6, multipart with the boundary "nvrframe", written to
// standard output; only errors logged. The address carries the password, and a
// command line is readable by every user of the machine, so it is not on it. FFmpeg
// reads it as a one-entry concat list, and may open nothing but that list (pipe) and
// the RTSP stream (rtsp, tcp), whatever the list says.
std::vector<std::string> liveArgs(Quality q);

// The list that FFmpeg reads on its standard input: `url`, read over TCP. Quotes are
// escaped and control bytes percent-encoded, so that no text of the user's (the host)
// can end the entry or add one.
std::string liveInput(const std::string& url);

}  // namespace tarnovid
