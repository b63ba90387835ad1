#include "live/rtsp_url.h"

namespace tarnovid {
namespace {

bool keptInUserInfo(unsigned char c) {
  static constexpr std::string_view kMarks = "-_.~$&+,;=";
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         kMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string userInfoEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (keptInUserInfo(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string rtspUrl(const std::string& user, const std::string& pass, const std::string& host,
                    std::int64_t channel, Quality q) {
  // Appending "01"/"02" to the decimal channel is channel × 100 + 1/2 without any
  // risk of overflow for an absurdly large channel number.
  return "rtsp://" + userInfoEscape(user) + ":" + userInfoEscape(pass) + "@" + host +
         ":554/Streaming/Channels/" + std::to_string(channel) + (q == Quality::main ? "01" : "02");
}

std::string playbackRtspUrl(const std::string& user, const std::string& pass,
                            const std::string& host, std::string_view playbackUri) {
  std::string_view rest = playbackUri;
  const std::size_t scheme = rest.find("://");
  if (scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  // The authority ends at the first "/"; a "?" before it would start a query with no path.
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos || rest.substr(0, slash).find('?') != std::string_view::npos)
    return "";
  const std::string_view pathQuery = rest.substr(slash);
  for (unsigned char c : pathQuery)
    if (c <= 0x20 || c == 0x7F) return "";
  return "rtsp://" + userInfoEscape(user) + ":" + userInfoEscape(pass) + "@" + host + ":554" +
         std::string(pathQuery);
}

std::vector<std::string> liveArgs(Quality q) {
  return {"-loglevel",
          "error",
          "-f",
          "concat",
          "-safe",
          "0",
          "-protocol_whitelist",
          "pipe,rtsp,tcp",
          "-i",
          "pipe:0",
          "-an",
          "-vf",
          q == Quality::main ? "scale=1280:-2" : "scale=640:-2",
          "-r",
          "10",
          "-q:v",
          "6",
          "-f",
          "mpjpeg",
          "-boundary_tag",
          "nvrframe",
          "pipe:1"};
}

std::string liveInput(const std::string& url) {
  // Inside single quotes everything is literal but the quote itself, which is written
  // as '\'' (close, escaped quote, open). The list is read line by line, so a line break
  // can only be encoded away.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string quoted = "'";
  for (unsigned char c : url) {
    if (c == '\'') {
      quoted += "'\\''";
    } else if (c < 0x20 || c == 0x7F) {
      quoted += '%';
      quoted += kHex[c >> 4];
      quoted += kHex[c & 0xF];
    } else {
      quoted += static_cast<char>(c);
    }
  }
  quoted += "'";
  return "ffconcat version 1.0\nfile " + quoted + "\noption rtsp_transport tcp\n";
}

}  // namespace tarnovid
