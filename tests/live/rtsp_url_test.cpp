#include "live/rtsp_url.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace tarnovid {
namespace {

TEST(RtspUrl, AddressCases) {
  struct Case {
    const char* name;
    std::string user, pass, host;
    std::int64_t ch;
    Quality q;
    std::string want;
  };
  const Case cases[] = {
      {"sub stream of channel 1", "admin", "12345", "192.0.2.7", 1, Quality::sub,
       "rtsp://admin:12345@192.0.2.7:554/Streaming/Channels/102"},
      {"main stream of channel 1", "admin", "12345", "192.0.2.7", 1, Quality::main,
       "rtsp://admin:12345@192.0.2.7:554/Streaming/Channels/101"},
      {"channel 12", "admin", "x", "nvr.example", 12, Quality::main,
       "rtsp://admin:x@nvr.example:554/Streaming/Channels/1201"},
      {"channel 12 sub", "admin", "x", "nvr.example", 12, Quality::sub,
       "rtsp://admin:x@nvr.example:554/Streaming/Channels/1202"},
      {"separators are escaped", "a:b@c", "p/q?r#s", "h", 1, Quality::sub,
       "rtsp://a%3Ab%40c:p%2Fq%3Fr%23s@h:554/Streaming/Channels/102"},
      {"space, percent and non-ASCII", "ion popescu", "100%ț", "h", 1, Quality::sub,
       "rtsp://ion%20popescu:100%25%C8%9B@h:554/Streaming/Channels/102"},
      {"the kept set stays", "Az09-_.~", "$&+,;=", "h", 1, Quality::sub,
       "rtsp://Az09-_.~:$&+,;=@h:554/Streaming/Channels/102"},
      {"other marks are escaped", "!*'()", "[]\"\\", "h", 1, Quality::sub,
       "rtsp://%21%2A%27%28%29:%5B%5D%22%5C@h:554/Streaming/Channels/102"},
      {"empty password keeps the colon", "admin", "", "h", 3, Quality::sub,
       "rtsp://admin:@h:554/Streaming/Channels/302"},
      {"channel near the int64 limit does not overflow", "u", "p", "h", INT64_MAX, Quality::sub,
       "rtsp://u:p@h:554/Streaming/Channels/922337203685477580702"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rtspUrl(c.user, c.pass, c.host, c.ch, c.q), c.want) << c.name;
}

// `line` split at its spaces, for command lines whose arguments hold none.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The whole command line: the address, which carries the password, is read from standard
// input and is never an argument.
TEST(RtspUrl, FFmpegArgumentsCarryNoAddress) {
  const std::string before =
      "-loglevel error -f concat -safe 0 -protocol_whitelist pipe,rtsp,tcp "
      "-i pipe:0 -an -vf ";
  const std::string after = " -r 10 -q:v 6 -f mpjpeg -boundary_tag nvrframe pipe:1";
  EXPECT_EQ(liveArgs(Quality::sub), words(before + "scale=640:-2" + after));
  EXPECT_EQ(liveArgs(Quality::main), words(before + "scale=1280:-2" + after));
}

TEST(RtspUrl, TheListNamesExactlyOneAddress) {
  struct Case {
    const char* name;
    std::string url, entry;
  } cases[] = {
      {"plain", "rtsp://u:p%40@h:554/Streaming/Channels/102",
       "'rtsp://u:p%40@h:554/Streaming/Channels/102'"},
      {"a quote in the host", "rtsp://u:p@h'x:554/S", "'rtsp://u:p@h'\\''x:554/S'"},
      {"a line break in the host cannot add an entry", "rtsp://u:p@h\nfile 'x':554/S",
       "'rtsp://u:p@h%0Afile '\\''x'\\'':554/S'"},
      {"carriage return and DEL", std::string("rtsp://h\r\x7f/S"), "'rtsp://h%0D%7F/S'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(liveInput(c.url),
              "ffconcat version 1.0\nfile " + c.entry + "\noption rtsp_transport tcp\n")
        << c.name;
  }
}

// The playback stream is read from the recorder the user configured, on 554, whatever
// host and port the recorder wrote into the URI.
TEST(RtspUrl, PlaybackUsesTheConfiguredHostAndThePathAndQueryOfTheUri) {
  struct Case {
    const char* name;
    std::string uri, want;
  };
  const std::string q =
      "/Streaming/tracks/101/?starttime=20240305T000000Z&endtime=20240305T001000Z";
  const Case cases[] = {
      {"inner address of the recorder", "rtsp://10.0.0.5/" + q.substr(1),
       "rtsp://admin:p%40ss@192.0.2.7:554" + q},
      {"a port of its own", "rtsp://10.0.0.5:8554" + q, "rtsp://admin:p%40ss@192.0.2.7:554" + q},
      {"credentials in the URI are dropped", "rtsp://x:y@10.0.0.5" + q,
       "rtsp://admin:p%40ss@192.0.2.7:554" + q},
      {"no scheme", "10.0.0.5" + q, "rtsp://admin:p%40ss@192.0.2.7:554" + q},
      {"no path", "rtsp://10.0.0.5", ""},
      {"a query without a path", "rtsp://10.0.0.5?x=/a", ""},
      {"a line break", "rtsp://h" + q + "\nfile 'x'", ""},
      {"a space", "rtsp://h/a b", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(playbackRtspUrl("admin", "p@ss", "192.0.2.7", c.uri), c.want) << c.name;
}

}  // namespace
}  // namespace tarnovid
