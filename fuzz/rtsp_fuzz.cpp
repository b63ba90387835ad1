// The RTSP address of a live picture: user name and password of any bytes are escaped
// so that the address splits where it should and decodes back to them, and the query's
// integers read as a formatted scan of one integer does (compared with strtoll).
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/query.h"
#include "fuzz_input.h"
#include "live/rtsp_url.h"

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of an escaped text; the escape must use upper-case hex and keep only the
// characters that may stand in a URL's user information.
std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      FUZZ_CHECK(std::string_view("-_.~$&+,;=").find(s[i]) != std::string_view::npos ||
                     std::isalnum(static_cast<unsigned char>(s[i])),
                 s);
      out += s[i];
      continue;
    }
    FUZZ_CHECK(i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0, s);
    out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
    i += 2;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnovid;
  const std::vector<std::string> in = fuzz::pieces(fuzz::asText(data, size));
  const std::string& user = in[0];
  const std::string pass = in.size() > 1 ? in[1] : "";
  const std::string host = in.size() > 2 ? in[2] : "127.0.0.1";
  const std::string ch = in.size() > 3 ? in[3] : "1";

  const std::int64_t channel = app::scanInt(ch);
  errno = 0;
  const long long expected = std::strtoll(std::string(ch).c_str(), nullptr, 10);
  // strtoll holds an overflow at the ends and reports it; the scan reads it as 0.
  FUZZ_CHECK(channel == (errno == ERANGE ? 0 : expected), ch);

  const Quality q = size % 2 ? Quality::main : Quality::sub;
  const std::string url = rtspUrl(user, pass, host, channel, q);
  const std::string scheme = "rtsp://";
  FUZZ_CHECK(url.compare(0, scheme.size(), scheme) == 0, url);
  const std::size_t at = url.find('@');
  FUZZ_CHECK(at != std::string::npos, url);
  const std::string info = url.substr(scheme.size(), at - scheme.size());
  const std::size_t colon = info.find(':');
  FUZZ_CHECK(colon != std::string::npos && info.find(':', colon + 1) == std::string::npos, info);
  FUZZ_CHECK(unescape(info.substr(0, colon)) == user, info);
  FUZZ_CHECK(unescape(info.substr(colon + 1)) == pass, info);
  const std::string path =
      ":554/Streaming/Channels/" + std::to_string(channel) + (q == Quality::main ? "01" : "02");
  FUZZ_CHECK(url.substr(at + 1) == host + path, url);
  FUZZ_CHECK(liveArgs(q).size() == 22, url);
  // FFmpeg's list holds its three lines whatever the host holds.
  const std::string list = liveInput(url);
  FUZZ_CHECK(std::count(list.begin(), list.end(), '\n') == 3, list);
  return 0;
}
