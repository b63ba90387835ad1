// Nvr::Search: the recordings of one camera in an interval, page by page through
// POST /ISAPI/ContentMgmt/search.
//
// Recorders differ in which shape of the search description they take: some reject the
// xmlns and version, some the metadata list that limits the search to recordings, and
// they say so with a 400. Every page therefore tries four forms, the richest first, and
// a rejected form is tried again on the next page (answers are not remembered between
// pages or calls, so the search keeps no state).
//
// Some recorders answer NO MATCHES to the record-type descriptor with its data-type path
// and list every recording under the bare namespace: a first page that finds nothing in
// a form with the metadata list is asked once more with the bare descriptor, which then
// serves every later page of the search.
//
// A recorder may page without end (it says "MORE" whatever the position, or answers
// every position with the same items): paging stops at a page that brings no clip not
// already seen, and fails beyond kMaxPages pages or kMaxClips clips.
#include "nvr/search.h"

#include <array>
#include <cstdio>
#include <random>
#include <set>

#include "nvr/device_error.h"
#include "nvr/isapi.h"
#include "nvr/nvr.h"
#include "platform/crypto.h"
#include "util/ascii.h"

namespace tarnovid {
namespace {

constexpr const char* kSearchPath = "/ISAPI/ContentMgmt/search";
constexpr int kPageSize = 40;
constexpr std::size_t kErrorBodyBytes = 300;
// Far beyond what a camera records in any interval a user would search (a clip a
// minute for two weeks), and still a few MB of rows for the page.
constexpr std::size_t kMaxClips = 20000;
constexpr int kMaxPages = 2000;

// What a form of the description carries: version and xmlns on the root element, and
// the record-type metadata list.
enum class Attributes { yes, no };
enum class Metadata { yes, no };
struct Form {
  Attributes attributes;
  Metadata metadata;
};
constexpr std::array<Form, 4> kForms = {{{Attributes::yes, Metadata::yes},
                                         {Attributes::yes, Metadata::no},
                                         {Attributes::no, Metadata::yes},
                                         {Attributes::no, Metadata::no}}};

std::string searchBody(const Form& form, const char* descriptor, const std::string& id,
                       std::int64_t track, const std::string& from, const std::string& to,
                       std::int64_t position) {
  std::string b = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<CMSearchDescription";
  if (form.attributes == Attributes::yes)
    b += std::string(" version=\"1.0\" xmlns=\"") + isapi::kNamespace + "\"";
  b += "><searchID>" + id + "</searchID>";
  b += "<trackList><trackID>" + std::to_string(track) + "</trackID></trackList>\n";
  b += "<timeSpanList><timeSpan><startTime>" + from + "</startTime><endTime>" + to +
       "</endTime></timeSpan></timeSpanList>\n";
  // "Postion" is how the recorders spell it.
  b += "<maxResults>" + std::to_string(kPageSize) + "</maxResults><searchResultPostion>" +
       std::to_string(position) + "</searchResultPostion>";
  if (form.metadata == Metadata::yes)
    b += std::string("<metadataList><metadataDescriptor>") + descriptor +
         "</metadataDescriptor></metadataList>";
  b += "\n</CMSearchDescription>";
  return b;
}

struct Answer {
  int status = 0;
  std::string body;
  Metadata metadata = Metadata::no;  // whether the form that answered carried the list
};

// What every page of one search asks for.
struct Query {
  std::int64_t track = 0;
  std::string from, to;
  const char* descriptor = isapi::kRecordTypeDescriptor;
};

// One page: the forms in order until one is not refused with 400.
Result<Answer> askPage(Nvr& nvr, const Query& q, std::int64_t position,
                       const http::Cancel& cancel) {
  Answer a;
  for (const Form& form : kForms) {
    auto r = nvr.request("POST", kSearchPath,
                         searchBody(form, q.descriptor, newID(), q.track, q.from, q.to, position),
                         cancel);
    if (!r) return r;
    a.status = (*r)->status;
    // A read failure keeps what came; the decoder judges it.
    auto body = (*r)->readAll(Nvr::kAnswerLimit, cancel);
    if (!body) return body;
    a.body = std::move(*body);
    a.metadata = form.metadata;
    if (a.status != 400) break;
  }
  return a;
}

}  // namespace

std::string newID() {
  std::array<unsigned char, 16> raw{};
  if (!platform::randomBytes(raw.data(), raw.size())) {
    // The ID must only be unlikely to repeat; the system's random device does for that.
    std::random_device rd;
    for (auto& b : raw) b = static_cast<unsigned char>(rd());
  }
  const std::string digits = ascii::hex(raw.data(), raw.size(), ascii::HexCase::upper);
  // Groups of 8-4-4-4-12 digits.
  return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
         digits.substr(16, 4) + "-" + digits.substr(20);
}

Result<SearchPage> decodeSearchAnswer(std::string_view body, const std::string& camName) {
  auto doc = XmlDoc::parse(body);
  if (!doc) return doc;
  SearchPage page;
  for (const pugi::xml_node& item : xmlAll(doc->root(), "matchList>searchMatchItem")) {
    std::string uri = xmlText(item, "mediaSegmentDescriptor>playbackURI");
    if (uri.empty()) continue;  // nothing to download
    page.clips.push_back(Clip{camName, xmlText(item, "timeSpan>startTime"),
                              xmlText(item, "timeSpan>endTime"), std::move(uri), 0});
  }
  page.more = ascii::upper(xmlText(doc->root(), "responseStatusStrg")) == "MORE";
  return page;
}

std::string searchFailure(int status, std::string_view body) {
  auto words = deviceErrorWords(body);
  return "cautare esuata: HTTP " + std::to_string(status) + " " +
         (words ? *words : std::string(body.substr(0, kErrorBodyBytes)));
}

Result<std::vector<Clip>> Nvr::search(int camID, const std::string& camName,
                                      const std::string& from, const std::string& to,
                                      const http::Cancel& cancel) {
  Query q{static_cast<std::int64_t>(camID) * 100 + 1, from, to};
  std::vector<Clip> clips;
  std::set<std::string> seen;  // every clip's start, end and URI
  std::int64_t position = 0;
  for (int pages = 1;; ++pages) {
    if (pages > kMaxPages)
      return Err("cautare oprita: peste " + std::to_string(kMaxPages) + " de pagini");
    auto answer = askPage(*this, q, position, cancel);
    if (!answer) return answer;
    if (answer->status != 200) return Err(searchFailure(answer->status, answer->body));
    auto page = decodeSearchAnswer(answer->body, camName);
    if (!page) return page;
    if (position == 0 && page->clips.empty() && answer->metadata == Metadata::yes &&
        q.descriptor == isapi::kRecordTypeDescriptor) {
      q.descriptor = isapi::kRecordTypeBare;
      auto bare = askPage(*this, q, position, cancel);
      if (!bare) return bare;
      // A device that refuses the bare form, or finds nothing under it either, has
      // nothing to give: the first answer's empty page stands.
      if (bare->status != 200) return clips;
      page = decodeSearchAnswer(bare->body, camName);
      if (!page) return page;
    }

    bool news = false;
    for (const Clip& c : page->clips)
      news |= seen.insert(c.start + '\n' + c.end + '\n' + c.uri).second;
    // A page that only repeats what came before would repeat for ever.
    if (!news) return clips;
    // The next page starts after the clips taken (items without a playback URI are not
    // counted). A page that yields none has ended the search above, "MORE" or not.
    const auto taken = static_cast<std::int64_t>(page->clips.size());
    clips.insert(clips.end(), std::make_move_iterator(page->clips.begin()),
                 std::make_move_iterator(page->clips.end()));
    if (clips.size() > kMaxClips)
      return Err("cautare oprita: peste " + std::to_string(kMaxClips) + " de inregistrari");
    if (!page->more) return clips;
    position += taken;
  }
}

}  // namespace tarnovid
