// The search answer: Nvr::Search against the loopback recorder, whose answers are the
// input's pieces (see answerOf; when they run out it says there is nothing more).
// Whatever the answers, the search ends, takes only items with a playback URI, asks no
// page from beyond the clips taken so far, gives every request a search ID of its own,
// and cuts the body quoted in an error to 300 bytes.
#include <cstdint>
#include <set>
#include <string>

#include "fuzz_input.h"
#include "loopback_recorder.h"
#include "nvr/xml_decode.h"

namespace {

std::string between(const std::string& s, const std::string& open, const std::string& close) {
  const std::size_t a = s.find(open);
  if (a == std::string::npos) return {};
  const std::size_t b = s.find(close, a + open.size());
  return b == std::string::npos ? std::string() : s.substr(a + open.size(), b - a - open.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnovid;
  const std::vector<std::string> in = fuzz::pieces(fuzz::asText(data, size));
  std::vector<fuzz::Answer> script;
  for (const std::string& p : in) script.push_back(fuzz::answerOf(p));
  fuzz::LoopbackRecorder& recorder = fuzz::LoopbackRecorder::get();
  recorder.script(script, fuzz::Answer{200, {}, "<CMSearchResult/>"});

  auto clips =
      fuzz::loopbackNvr().search(7, "Poarta", "2024-03-05T00:00:00Z", "2024-03-06T00:00:00Z");

  const auto requests = recorder.requests();
  // One answer past the script ends the search; an empty first page is asked once more.
  FUZZ_CHECK(requests.size() <= script.size() + 2, "more requests than answers");
  std::set<std::string> ids;
  for (const auto& r : requests) {
    FUZZ_CHECK(r.method == "POST" && r.target == "/ISAPI/ContentMgmt/search", r.target);
    const std::string id = between(r.body, "<searchID>", "</searchID>");
    // The authenticated second attempt sends the same body, its ID included.
    FUZZ_CHECK(id.size() == 36 && (ids.insert(id).second || !r.authorization.empty()), id);
    FUZZ_CHECK(between(r.body, "<trackID>", "</trackID>") == "701", r.body);
  }
  if (!clips) {
    const std::string& e = clips.error();
    const std::string prefix = "cautare esuata: HTTP ";
    if (e.compare(0, prefix.size(), prefix) == 0) {
      const std::size_t space = e.find(' ', prefix.size());
      FUZZ_CHECK(space != std::string::npos && e.size() - space - 1 <= 300, e);
    }
    return 0;
  }
  for (const Clip& c : *clips) FUZZ_CHECK(c.cam == "Poarta" && !c.uri.empty() && c.nvr == 0, c.uri);
  // The last request asked from the number of clips of all pages before it.
  if (!requests.empty()) {
    const std::string last =
        between(requests.back().body, "<searchResultPostion>", "</searchResultPostion>");
    FUZZ_CHECK(std::stoull(last) <= clips->size(), last);
  }
  return 0;
}
