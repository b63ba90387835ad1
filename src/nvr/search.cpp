// Nvr::Search: the recordings of one camera in an interval, page by page through
// POST /ISAPI/ContentMgmt/search.
//
// Recorders differ in which shape of the search description they take: some reject the
// xmlns and version, some the metadata list that limits the search to recordings, and
// they say so with a 400. Every page therefore tries four forms, the richest first, and
// a rejected form is tried again on the next page (answers are not remembered between
// pages or calls, so the search keeps no state).
#include "nvr/search.h"

#include <array>
#include <cstdio>
#include <random>

#include "nvr/isapi.h"
#include "nvr/nvr.h"
#include "platform/crypto.h"

namespace tarnovid {
namespace {

constexpr const char* kSearchPath = "/ISAPI/ContentMgmt/search";
constexpr int kPageSize = 40;
constexpr std::size_t kErrorBodyBytes = 300;

struct Form {
  bool attributes;  // version and xmlns on the root element
  bool metadata;    // the record-type metadata list
};
constexpr std::array<Form, 4> kForms = {
    {{true, true}, {true, false}, {false, true}, {false, false}}};

std::string searchBody(const Form& form, const std::string& id, std::int64_t track,
                       const std::string& from, const std::string& to, std::int64_t position) {
  std::string b = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CMSearchDescription";
  if (form.attributes) b += std::string(" version=\"1.0\" xmlns=\"") + isapi::kNamespace + "\"";
  b += "><searchID>" + id + "</searchID>";
  b += "<trackList><trackID>" + std::to_string(track) + "</trackID></trackList>\n";
  b += "<timeSpanList><timeSpan><startTime>" + from + "</startTime><endTime>" + to +
       "</endTime></timeSpan></timeSpanList>\n";
  // "Postion" is how the recorders spell it.
  b += "<maxResults>" + std::to_string(kPageSize) + "</maxResults><searchResultPostion>" +
       std::to_string(position) + "</searchResultPostion>";
  if (form.metadata)
    b += std::string("<metadataList><metadataDescriptor>") + isapi::kRecordTypeDescriptor +
         "</metadataDescriptor></metadataList>";
  b += "\n</CMSearchDescription>";
  return b;
}

struct Answer {
  int status = 0;
  std::string body;
};

// One page: the forms in order until one is not refused with 400.
Result<Answer> askPage(Nvr& nvr, std::int64_t track, const std::string& from, const std::string& to,
                       std::int64_t position) {
  Answer a;
  for (const Form& form : kForms) {
    auto r = nvr.Do("POST", kSearchPath, searchBody(form, newID(), track, from, to, position));
    if (!r) return Err(r.error());
    a.status = (*r)->status;
    a.body = (*r)->readAll();  // a read failure keeps what came; the decoder judges it
    if (a.status != 400) break;
  }
  return a;
}

std::string upperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

std::string newID() {
  std::array<unsigned char, 16> raw{};
  if (!platform::randomBytes(raw.data(), raw.size())) {
    // The ID must only be unlikely to repeat; the system's random device does for that.
    std::random_device rd;
    for (auto& b : raw) b = static_cast<unsigned char>(rd());
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string id;
  id.reserve(36);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[raw[i] >> 4];
    id += kHex[raw[i] & 0xF];
  }
  return id;
}

Result<std::vector<Clip>> Nvr::Search(int camID, const std::string& camName,
                                      const std::string& from, const std::string& to) {
  const std::int64_t track = static_cast<std::int64_t>(camID) * 100 + 1;
  std::vector<Clip> clips;
  std::int64_t position = 0;
  for (;;) {
    auto page = askPage(*this, track, from, to, position);
    if (!page) return Err(page.error());
    if (page->status != 200) {
      return Err("cautare esuata: HTTP " + std::to_string(page->status) + " " +
                 page->body.substr(0, kErrorBodyBytes));
    }
    auto doc = XmlDoc::parse(page->body);
    if (!doc) return Err(doc.error());

    std::int64_t taken = 0;
    for (const pugi::xml_node& item : xmlAll(doc->root(), "matchList>searchMatchItem")) {
      std::string uri = xmlText(item, "mediaSegmentDescriptor>playbackURI");
      if (uri.empty()) continue;  // nothing to download; not counted for the position
      clips.push_back(Clip{camName, xmlText(item, "timeSpan>startTime"),
                           xmlText(item, "timeSpan>endTime"), std::move(uri), 0});
      ++taken;
    }
    // The next page starts after the clips taken, so a page that yields none ends the
    // search even when the recorder says there is more (it would repeat forever).
    if (upperAscii(xmlText(doc->root(), "responseStatusStrg")) != "MORE" || taken == 0)
      return clips;
    position += taken;
  }
}

}  // namespace tarnovid
