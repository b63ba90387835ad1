// The device's search. It reads the description with plain text scanning, as small
// devices do, and never uses the client's XML or time code.
#include "search.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "sim.h"

namespace tarnovid::sim {
namespace {

// Answers recording searches: installSearch registers a handler that reads the request body into a
// Description, looks for a configured fault at its position, checks that its form is accepted, and
// then builds a page of results. Reading is all or nothing, so later steps can rely on every field
// being present and well formed. Matches are collected and sorted afresh for each request, and
// paging rests only on the position the client sends. No search state is kept between requests;
// the search ID is merely echoed.
constexpr const char* kNamespace = "http://www.isapi.org/ver20/XMLSchema";
// Both descriptor texts are accepted, but only this one sets Description::dataType, which can make
// a search find nothing when the configuration says so.
constexpr const char* kRecordType = "//recordType.meta.std-cgi.com/dataType";
constexpr const char* kRecordTypeBare = "//recordType.meta.std-cgi.com";

struct Description {
  // 1 to 4 as computed by formOf; 0 means the body was not recognised, and readDescription never
  // returns such a description.
  int form = 0;
  std::string searchID;
  std::int64_t track = 0;
  std::string start, end;
  std::int64_t maxResults = 0;
  // Zero-based index into the sorted matches, not a page number.
  std::int64_t position = 0;
  bool dataType = false;  // the metadata descriptor has the /dataType path
};

// The text of the first <name>...</name>, or nullopt when there is none.
std::optional<std::string> element(const std::string& body, const std::string& name) {
  // Only a tag without attributes or inner spaces matches. The search covers the whole body and
  // ignores nesting, so the first occurrence wins wherever it stands.
  const std::string open = "<" + name + ">", close = "</" + name + ">";
  const auto a = body.find(open);
  if (a == std::string::npos) return std::nullopt;
  // Starts after the opening tag, so a closing tag earlier in the body is not picked up and the
  // length below cannot be negative.
  const auto b = body.find(close, a + open.size());
  if (b == std::string::npos) return std::nullopt;
  return body.substr(a + open.size(), b - a - open.size());
}

// Accepts plain digits only; a sign, a space or an empty text gives nullopt. The limit of 15
// digits keeps the value far below the 64-bit maximum, so the loop needs no overflow check.
std::optional<std::int64_t> number(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->size() > 15) return std::nullopt;
  std::int64_t v = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// 2024-03-05T07:08:09Z: the only form compared below, where the fixed width makes
// byte order the order in time.
bool isapiShaped(const std::optional<std::string>& t) {
  static const std::string pattern = "dddd-dd-ddTdd:dd:ddZ";
  // The exact length is checked first, which keeps the indexing below in bounds and refuses
  // trailing text.
  if (!t || t->size() != pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = (*t)[i];
    if (pattern[i] == 'd' ? (c < '0' || c > '9') : c != pattern[i]) return false;
  }
  return true;
}

// The form from the root element's attributes and the metadata list; 0 when the root is
// missing or names something this device does not know.
int formOf(const std::string& body) {
  const auto root = body.find("<CMSearchDescription");
  if (root == std::string::npos) return 0;
  const auto rootEnd = body.find('>', root);
  if (rootEnd == std::string::npos) return 0;
  // 20 is the length of "<CMSearchDescription", so this is the text between the element name and
  // the closing bracket.
  const std::string attrs = body.substr(root + 20, rootEnd - root - 20);
  const bool hasAttrs = attrs.find_first_not_of(" \t\r\n") != std::string::npos;
  // Attributes are optional as a whole, but once there are any, both the version and the namespace
  // must appear exactly as written here, in double quotes.
  if (hasAttrs && (attrs.find("version=\"1.0\"") == std::string::npos ||
                   attrs.find(std::string("xmlns=\"") + kNamespace + "\"") == std::string::npos))
    return 0;
  const auto meta = element(body, "metadataDescriptor");
  // A missing descriptor is fine, since forms without a metadata list have none; an unknown one
  // makes the whole description unreadable.
  if (meta && *meta != kRecordType && *meta != kRecordTypeBare) return 0;
  const bool hasMeta = body.find("<metadataList>") != std::string::npos;
  // Attributes choose between the pairs 1-2 and 3-4, and a missing list adds one: attributes with
  // a list give 1, attributes alone 2, a list alone 3, neither 4.
  return (hasAttrs ? 1 : 3) + (hasMeta ? 0 : 1);
}

std::optional<Description> readDescription(const std::string& body) {
  Description d;
  d.form = formOf(body);
  d.dataType = element(body, "metadataDescriptor") == std::optional<std::string>(kRecordType);
  auto id = element(body, "searchID");
  auto track = number(element(body, "trackID"));
  auto start = element(body, "startTime"), end = element(body, "endTime");
  auto max = number(element(body, "maxResults"));
  // The element name must stay spelled this way; a request that spells it otherwise counts as
  // having no position and is refused.
  auto pos = number(element(body, "searchResultPostion"));
  // Zero is refused for maxResults but is valid as a position, where it means the first match.
  if (d.form == 0 || !id || id->empty() || !track || !isapiShaped(start) || !isapiShaped(end) ||
      !max || *max == 0 || !pos)
    return std::nullopt;
  d.searchID = *id;
  d.track = *track;
  d.start = *start;
  d.end = *end;
  d.maxResults = *max;
  d.position = *pos;
  return d;
}

// The pointers refer into cfg.recordings, so they hold only while that configuration lives and its
// vector is unchanged.
std::vector<const Recording*> matches(const DeviceConfig& cfg, const Description& d) {
  std::vector<const Recording*> out;
  // Camera 3 answers to track 301. The overlap test is strict, so a recording that ends exactly at
  // the requested start is not found. Times are compared as text, which needs recordings to use
  // the same fixed-width form as the request.
  for (const Recording& r : cfg.recordings)
    if (r.camera * 100LL + 1 == d.track && r.start < d.end && r.end > d.start) out.push_back(&r);
  // A stable sort keeps recordings with equal starts in configuration order, so successive pages
  // neither repeat nor skip one.
  std::stable_sort(out.begin(), out.end(),
                   [](const Recording* a, const Recording* b) { return a->start < b->start; });
  return out;
}

// 2024-03-05T07:08:09Z -> 20240305T070809Z
std::string compact(const std::string& t) {
  std::string out;
  for (char c : t)
    if (c != '-' && c != ':') out += c;
  return out;
}

// Returns the URI with bare ampersands; item() escapes it as a whole for the XML. A negative
// served size is written as 0.
std::string playbackURI(const Recording& r, std::int64_t track, bool withSize) {
  return "rtsp://" + Device::host() + "/Streaming/tracks/" + std::to_string(track) +
         "/?starttime=" + compact(r.start) + "&endtime=" + compact(r.end) + "&name=" + r.name +
         (withSize ? "&size=" + std::to_string(std::max<std::int64_t>(servedSize(r), 0)) : "");
}

std::string item(const Recording& r, std::int64_t track, bool withURI, bool withSize) {
  std::string s =
      "<searchMatchItem>\n<sourceID>{0000000000-0000-0000-0000-000000000000}</sourceID>\n";
  s += "<trackID>" + std::to_string(track) + "</trackID>\n";
  s += "<timeSpan>\n<startTime>" + xmlEscape(r.start) + "</startTime>\n<endTime>" +
       xmlEscape(r.end) + "</endTime>\n</timeSpan>\n";
  s += "<mediaSegmentDescriptor>\n<contentType>video</contentType>\n<codecType>H.264-BP</"
       "codecType>\n";
  if (withURI)
    s += "<playbackURI>" + xmlEscape(playbackURI(r, track, withSize)) + "</playbackURI>\n";
  s += "</mediaSegmentDescriptor>\n<metadataMatches>\n"
       "<metadataDescriptor>recordType.meta.std-cgi.com/timing</metadataDescriptor>\n"
       "</metadataMatches>\n</searchMatchItem>\n";
  return s;
}

// A page of a device that never runs out: full, "MORE", and each position a recording
// of its own, one a second from the start of the requested span.
std::string endlessResult(const DeviceConfig& cfg, const Description& d) {
  // At least one item always comes back, because the page size is raised to 1 and readDescription
  // refuses a maxResults of 0.
  const std::int64_t n = std::min<std::int64_t>(std::max(cfg.search.pageSize, 1), d.maxResults);
  std::string inner = "<searchID>" + xmlEscape(d.searchID) + "</searchID>\n";
  inner +=
      "<responseStatus>true</responseStatus>\n<responseStatusStrg>MORE</responseStatusStrg>\n"
      "<numOfMatches>" +
      std::to_string(n) + "</numOfMatches>\n<matchList>\n";
  // Every item spans the whole requested interval; the name, built from the absolute position,
  // tells items apart across pages.
  for (std::int64_t i = d.position; i < d.position + n; ++i) {
    Recording r;
    r.start = d.start;
    r.end = d.end;
    r.name = "endless_" + std::to_string(i);
    r.size = 1000;
    inner += item(r, d.track, true, cfg.search.sizeInUri);
  }
  inner += "</matchList>\n";
  return isapiDocument("CMSearchResult", inner);
}

std::string result(const DeviceConfig& cfg, const Description& d) {
  if (cfg.search.endless) return endlessResult(cfg, d);
  const auto all = cfg.search.dataTypeFindsNothing && d.dataType ? std::vector<const Recording*>{}
                                                                 : matches(cfg, d);
  const auto total = static_cast<std::int64_t>(all.size());
  // A position past the end is pulled back to the total, which leaves an empty page instead of a
  // negative count.
  const std::int64_t first = std::min(d.position, total);
  // The smallest of three limits. With 95 matches, a page size of 40 and maxResults 100, position
  // 40 gives 40 items and "MORE", since 80 < 95; position 80 gives 15 items and "OK".
  const std::int64_t n = std::min(
      {static_cast<std::int64_t>(std::max(cfg.search.pageSize, 0)), d.maxResults, total - first});
  std::string status = total == 0 ? "NO MATCHES" : first + n < total ? "MORE" : "OK";
  if (status == "MORE" && cfg.search.lowerCaseMore) status = "more";

  std::string inner = "<searchID>" + xmlEscape(d.searchID) + "</searchID>\n";
  inner += "<responseStatus>true</responseStatus>\n<responseStatusStrg>" + status +
           "</responseStatusStrg>\n<numOfMatches>" + std::to_string(n) + "</numOfMatches>\n";
  // An empty page has no matchList element at all, rather than an empty one.
  if (n > 0) {
    inner += "<matchList>\n";
    // `i` counts from the first match of the whole search, so noUri marks the same recording
    // whichever page it falls on.
    for (std::int64_t i = first; i < first + n; ++i)
      inner += item(*all[i], d.track, !cfg.search.noUri.count(i), cfg.search.sizeInUri);
    inner += "</matchList>\n";
  }
  return isapiDocument("CMSearchResult", inner);
}

void reply(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "application/xml; charset=\"UTF-8\"");
}

}  // namespace

std::string searchRejection(int form) {
  static const char* const kRefused[] = {"CMSearchDescription", "version xmlns metadataList",
                                         "version xmlns", "metadataList", "CMSearchDescription"};
  // Any form outside 1 to 4, including the 0 used for an unreadable body, falls back to entry 0.
  const char* what = kRefused[form >= 1 && form <= 4 ? form : 0];
  return isapiDocument("ResponseStatus",
                       std::string("<errorMsg>") + what +
                           "</errorMsg>\n<requestURL>/ISAPI/ContentMgmt/search</requestURL>\n"
                           "<statusCode>6</statusCode>\n<statusString>Invalid XML Content"
                           "</statusString>\n<subStatusCode>badXmlContent</subStatusCode>\n");
}

void installSearch(Device& device) {
  device.route("POST", "/ISAPI/ContentMgmt/search",
               [](const httplib::Request& req, httplib::Response& res, const DeviceConfig& cfg) {
                 const auto d = readDescription(req.body);
                 // Faults come before the form check, so a configured fault is also given to a
                 // form the device would refuse. An unreadable body has no position and cannot
                 // trigger one.
                 if (d) {
                   auto fault = cfg.search.failAt.find(d->position);
                   if (fault != cfg.search.failAt.end())
                     return reply(res, fault->second.status, fault->second.body);
                 }
                 // `!d` is tested first because the form can only be read from a description that
                 // exists.
                 if (!d || !cfg.search.forms.count(d->form))
                   return reply(res, 400, searchRejection(d ? d->form : 0));
                 reply(res, 200, result(cfg, *d));
               });
}

}  // namespace tarnovid::sim
