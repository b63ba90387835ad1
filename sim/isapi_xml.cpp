// The XML documents the simulated device answers with, shaped like a recorder's: an
// XML declaration, a root with version="2.0" and the ISAPI namespace, and elements the
// client has no use for beside the ones it reads.
#include "isapi_xml.h"

#include <time.h>

#include <chrono>
#include <cstdio>

namespace tarnovid::sim {

// Builds the device's XML answers by joining strings, without an XML library. Whole documents go
// through isapiDocument, which puts the declaration and a namespaced root around elements the
// caller has already written. Names and other text values pass through xmlEscape as they are
// placed between tags, while numbers and fixed text go in as they are. The clock functions share
// one helper that shifts UTC by a number of minutes, so the host's own time zone plays no part. No
// state is kept between calls.
std::string xmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // One pass over the input, so the ampersand of a replacement is not escaped again: "a<b"
    // becomes "a&lt;b". Calling this twice on the same text would escape it twice.
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// `inner` is inserted unescaped because it holds markup, so callers must escape the values inside
// it and end it with a newline. `root` is written into both the opening and the closing tag and
// must be a plain element name.
std::string isapiDocument(const std::string& root, const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root +
         " version=\"2.0\" xmlns=\"http://www.isapi.org/ver20/XMLSchema\">\n" + inner + "</" +
         root + ">\n";
}

std::string responseStatus(int statusCode, const std::string& statusString,
                           const std::string& subStatus) {
  return isapiDocument("ResponseStatus",
                       "<requestURL></requestURL>\n<statusCode>" + std::to_string(statusCode) +
                           "</statusCode>\n<statusString>" + xmlEscape(statusString) +
                           "</statusString>\n<subStatusCode>" + xmlEscape(subStatus) +
                           "</subStatusCode>\n");
}

Answer deviceError(int httpStatus, const std::string& statusString, const std::string& subStatus) {
  // The status code in the body is coarser than the HTTP status: 400 gives 6, 403 and 404 give 4,
  // and anything else, such as 500, gives 3.
  const int code = httpStatus == 400 ? 6 : httpStatus == 403 || httpStatus == 404 ? 4 : 3;
  return Answer{httpStatus, responseStatus(code, statusString, subStatus)};
}

std::string userCheck(LockStatus status, int unlockSeconds, int triesLeft) {
  return isapiDocument("userCheck",
                       "<statusValue>401</statusValue>\n"
                       "<statusString>Unauthorized</statusString>\n<lockStatus>" +
                           std::string(status == LockStatus::lock ? "lock" : "unlock") +
                           "</lockStatus>\n<unlockTime>" + std::to_string(unlockSeconds) +
                           "</unlockTime>\n<retryLoginTime>" + std::to_string(triesLeft) +
                           "</retryLoginTime>\n");
}

// The element repeats the version and namespace on itself and has no XML declaration, so it can be
// placed inside a list. The address comes from `n` alone: the last part runs from 2 to 251 and the
// third counts down from 254. So n = 0 gives 254 and 2, n = 249 gives 254 and 251, and n = 250
// gives 253 and 2; addresses repeat only after 62500 channels.
std::string proxyChannel(const Channel& c, int n) {
  return "<InputProxyChannel version=\"2.0\" xmlns=\"http://www.isapi.org/ver20/XMLSchema\">\n"
         "<id>" +
         std::to_string(c.id) + "</id>\n<name>" + xmlEscape(c.name) +
         "</name>\n<sourceInputPortDescriptor>\n<proxyProtocol>ISAPI</proxyProtocol>\n"
         "<addressingFormatType>ipaddress</addressingFormatType>\n<ipAddress>192.168." +
         std::to_string(254 - n / 250 % 250) + "." + std::to_string(2 + n % 250) +
         "</ipAddress>\n<managePortNo>8000</managePortNo>\n<srcInputPort>1</srcInputPort>\n"
         "<userName>admin</userName>\n<streamType>auto</streamType>\n"
         "</sourceInputPortDescriptor>\n<enableAnr>false</enableAnr>\n"
         "</InputProxyChannel>\n";
}

std::string proxyChannelList(const std::vector<Channel>& channels) {
  std::string inner;
  int n = 0;
  // The address index is the position in the list, not the channel's id, so reordering the
  // channels changes their addresses.
  for (const Channel& c : channels) inner += proxyChannel(c, n++);
  return isapiDocument("InputProxyChannelList", inner);
}

std::string videoInputList(const std::vector<Channel>& channels) {
  std::string inner;
  for (const Channel& c : channels) {
    inner +=
        "<VideoInputChannel version=\"2.0\" xmlns=\"http://www.isapi.org/ver20/XMLSchema\">\n"
        "<id>" +
        std::to_string(c.id) + "</id>\n<inputPort>" + std::to_string(c.id) +
        "</inputPort>\n<videoInputEnabled>true</videoInputEnabled>\n<name>" + xmlEscape(c.name) +
        "</name>\n<videoFormat>PAL</videoFormat>\n"
        "<resDesc>1920*1080P</resDesc>\n</VideoInputChannel>\n";
  }
  return isapiDocument("VideoInputChannelList", inner);
}

std::string timeDocument(const std::string& localTime, const std::string& timeZone) {
  return isapiDocument("Time", "<timeMode>NTP</timeMode>\n<localTime>" + xmlEscape(localTime) +
                                   "</localTime>\n<timeZone>" + xmlEscape(timeZone) +
                                   "</timeZone>\n");
}

namespace {

// This machine's clock now plus `minutes`, as broken-down UTC fields.
tm shiftedNow(int minutes) {
  const auto now = std::chrono::system_clock::now();
  // The cast comes before the multiplication, so the product is computed in time_t rather than
  // int.
  const time_t t = std::chrono::system_clock::to_time_t(now) + static_cast<time_t>(minutes) * 60;
  tm fields{};
  // gmtime_r fills the caller's own struct instead of the static one gmtime shares, so concurrent
  // calls do not overwrite each other.
  gmtime_r(&t, &fields);
  return fields;
}

}  // namespace

// The trailing Z is literal text, written whatever the shift: at 10:00 UTC, a shift of 60 gives a
// time of 11:00:00Z.
std::string isapiNow(int minutes) {
  const tm f = shiftedNow(minutes);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &f);
  return buf;
}

std::string liveTimeDocument(int zoneMinutes) {
  const tm f = shiftedNow(zoneMinutes);
  // The sign is printed separately, so hours and minutes must come from the absolute value; -90 /
  // 60 and -90 % 60 are both negative and would print further minus signs. For 120 the texts end
  // in +02:00 and read CST-2:00:00, for -330 they are -05:30 and CST+5:30:00, and zero gets a plus
  // in both.
  const int m = zoneMinutes < 0 ? -zoneMinutes : zoneMinutes;
  char local[48], zone[32];
  std::snprintf(local, sizeof local, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", f.tm_year + 1900,
                f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec, zoneMinutes < 0 ? '-' : '+',
                m / 60, m % 60);
  // POSIX writes what is added to local time to get UTC: the sign turned round.
  std::snprintf(zone, sizeof zone, "CST%c%d:%02d:00", zoneMinutes > 0 ? '-' : '+', m / 60, m % 60);
  return timeDocument(local, zone);
}

std::string deviceInfoDocument(const std::string& model, const std::string& serialNumber) {
  return isapiDocument("DeviceInfo",
                       "<deviceName>Embedded Net DVR</deviceName>\n"
                       "<deviceID>48443030-3637-3534-3837-c056e3a1b2c3</deviceID>\n"
                       "<model>" +
                           xmlEscape(model) + "</model>\n<serialNumber>" + xmlEscape(serialNumber) +
                           "</serialNumber>\n<macAddress>c0:56:e3:a1:b2:c3"
                           "</macAddress>\n<firmwareVersion>V4.30.085"
                           "</firmwareVersion>\n<deviceType>NVR</deviceType>\n");
}

}  // namespace tarnovid::sim
