// Nvr::Search against the simulated recorder over real HTTP with Digest.
#include "nvr/search.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "nvr/nvr.h"
#include "sim.h"

namespace tarnovid {
namespace {

// Runs recording searches through the Nvr client against a simulated recorder over HTTP, and
// checks both the clips that come back and the requests that reached the device. A test first
// calls serve(), which starts a device with the wanted behaviour and connects a client to it, then
// search(), and then reads the device's log through sent() or positions(). The table-driven tests
// call serve() for each case, so every case begins with a new device and a new client. The
// expected positions rest on pages of 40 clips unless a case makes the device page differently.
constexpr const char* kPath = "/ISAPI/ContentMgmt/search";
constexpr const char* kFrom = "2024-03-05T00:00:00Z";
constexpr const char* kTo = "2024-03-06T00:00:00Z";

// n recordings of `camera` on 5 March 2024, one a minute, each 50 seconds long.
std::vector<sim::Recording> recordings(int camera, int n) {
  // The minute index is split into hour and minute, so i = 99 starts at 01:39:00. All starts stay
  // within the one day searched as long as n is at most 1440.
  std::vector<sim::Recording> out;
  for (int i = 0; i < n; ++i) {
    char start[32], end[32], name[32];
    std::snprintf(start, sizeof start, "2024-03-05T%02d:%02d:00Z", i / 60, i % 60);
    std::snprintf(end, sizeof end, "2024-03-05T%02d:%02d:50Z", i / 60, i % 60);
    std::snprintf(name, sizeof name, "ch%02d_%08d", camera, i + 1);
    // Names count from 1 and sizes from 1000, so each recording differs from its neighbours and a
    // clip can be matched to its source by name.
    out.push_back(sim::Recording{camera, start, end, name, 1000 + i, ""});
  }
  return out;
}

// What one logical search request carried (its authenticated attempt).
struct Sent {
  // Runs from 1 to 4, worked out in sent() from the shape of the body.
  int form = 0;
  // Kept as the text found in the body, so a missing element shows up as "?" and cannot pass for
  // position 0.
  std::string position;
  std::string id;
  std::string track;
  std::string descriptor;  // "" without a metadata list
};

// Returns the text between the first `open` and the next `close` after it. A missing tag gives
// "?", which keeps it apart from an element that is there but empty.
std::string between(const std::string& s, const std::string& open, const std::string& close) {
  const auto a = s.find(open);
  if (a == std::string::npos) return "?";
  const auto b = s.find(close, a);
  return b == std::string::npos ? "?" : s.substr(a + open.size(), b - a - open.size());
}

// Owns one device and one client for it. Neither exists until serve() has run, so a test must call
// that before search() or sent().
class SearchTest : public ::testing::Test {
 protected:
  void serve(const std::function<void(sim::DeviceConfig&)>& change) {
    // The client first: the device's stop waits for the connections it keeps open.
    nvr.reset();
    // The old device goes before its successor is built, and its log goes with it, so later counts
    // hold only the new device's requests.
    dev.reset();
    sim::DeviceConfig cfg;
    // The change is applied before the device is built from the configuration. A test that wants
    // to alter a running device uses dev->configure() instead.
    change(cfg);
    dev = std::make_unique<sim::Device>(cfg);
    ASSERT_EQ(dev->start(), "");
    nvr = newNvr("127.0.0.1", dev->portText(), "admin", "Parola.123", false);
  }

  // Searches the whole of 5 March 2024, the day that recordings() fills. "Intrare" is only the
  // label expected back in Clip::cam; the camera number picks the track.
  Result<std::vector<Clip>> search(int cam = 1) { return nvr->search(cam, "Intrare", kFrom, kTo); }

  std::vector<Sent> sent() const {
    std::vector<Sent> out;
    for (const auto& r : dev->log(kPath)) {
      // An attempt without credentials only draws the challenge, and its body is sent again with
      // them. Skipping it leaves one entry for each search request.
      if (!r.hasHeader("Authorization")) continue;
      const bool attrs = r.body.find("<CMSearchDescription version=") != std::string::npos;
      const bool meta = r.body.find("<metadataList>") != std::string::npos;
      out.push_back(Sent{
          (attrs ? 1 : 3) + (meta ? 0 : 1),
          between(r.body, "<searchResultPostion>", "</searchResultPostion>"),
          between(r.body, "<searchID>", "</searchID>"), between(r.body, "<trackID>", "</trackID>"),
          meta ? between(r.body, "<metadataDescriptor>", "</metadataDescriptor>") : ""});
    }
    return out;
  }

  // Where each authenticated request asked the device to start, in the order sent. Retries of a
  // page repeat its position.
  std::vector<std::string> positions() const {
    std::vector<std::string> out;
    for (const Sent& s : sent()) out.push_back(s.position);
    return out;
  }

  std::unique_ptr<sim::Device> dev;
  std::shared_ptr<Nvr> nvr;
};

TEST_F(SearchTest, PagesThroughAllRecordingsInOrder) {
  serve([](sim::DeviceConfig& c) {
    c.recordings = recordings(1, 100);
    for (auto& r : recordings(11, 5)) c.recordings.push_back(r);  // track 1101, not 101
  });
  auto r = search();
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 100u);
  const auto want = recordings(1, 100);
  // Compares by index, so the order across page borders is checked as well as the content.
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Clip& c = (*r)[i];
    EXPECT_EQ(c.cam, "Intrare") << i;
    EXPECT_EQ(c.start, want[i].start) << i;
    EXPECT_EQ(c.end, want[i].end) << i;
    EXPECT_EQ(c.nvr, 0) << i;
    EXPECT_NE(c.uri.find("&name=" + want[i].name + "&"), std::string::npos) << c.uri;
  }
  EXPECT_EQ(r->front().uri,
            "rtsp://127.0.0.1/Streaming/tracks/101/?starttime=20240305T000000Z"
            "&endtime=20240305T000050Z&name=ch01_00000001&size=1000");  // &amp; decoded
  // 100 clips come as 40, 40 and 20, so the pages start at 0, 40 and 80.
  EXPECT_EQ(positions(), (std::vector<std::string>{"0", "40", "80"}));

  // Every request carries a search ID of its own, shaped like a UUID in upper case.
  std::set<std::string> ids;
  for (const Sent& s : sent()) {
    EXPECT_TRUE(
        RE2::FullMatch(s.id, "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"))
        << s.id;
    ids.insert(s.id);
  }
  EXPECT_EQ(ids.size(), 3u);
}

TEST_F(SearchTest, RequestBodyBytes) {
  serve([](sim::DeviceConfig& c) {
    c.recordings = {{5, "2024-03-05T06:00:00Z", "2024-03-05T06:10:00Z", "ch05_1", 1, ""}};
  });
  auto r = nvr->search(5, "Poarta", "2024-03-05T05:08:00Z", "2024-03-05T07:00:00Z");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].cam, "Poarta");

  const auto log = dev->log(kPath);
  ASSERT_EQ(log.size(), 2u);  // the challenge, then the authenticated attempt
  // The attempt with credentials repeats the same bytes, search ID included.
  EXPECT_EQ(log[0].body, log[1].body);
  EXPECT_EQ(log[1].header("Content-Type"), "application/xml");
  std::string body = log[1].body;
  const std::string id = between(body, "<searchID>", "</searchID>");
  // Eight, four, four, four and twelve digits with four hyphens make 36. Stopping here also keeps
  // the replacement below from working on the "?" of a missing element.
  ASSERT_EQ(id.size(), 36u);
  // The ID differs from run to run, so it is swapped for a fixed word and the rest can be compared
  // byte for byte.
  body.replace(body.find(id), id.size(), "ID");
  EXPECT_EQ(body,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<CMSearchDescription version=\"1.0\" xmlns=\"http://www.isapi.org/ver20/XMLSchema\">"
            "<searchID>ID</searchID><trackList><trackID>501</trackID></trackList>\n"
            "<timeSpanList><timeSpan><startTime>2024-03-05T05:08:00Z</startTime>"
            "<endTime>2024-03-05T07:00:00Z</endTime></timeSpan></timeSpanList>\n"
            "<maxResults>40</maxResults><searchResultPostion>0</searchResultPostion>"
            "<metadataList><metadataDescriptor>//recordType.meta.std-cgi.com/dataType"
            "</metadataDescriptor></metadataList>\n</CMSearchDescription>");
}

// Requests that reach the device per page of a 100-recording search (40 a page).
TEST_F(SearchTest, ExchangesPerPage) {
  struct Case {
    const char* name;
    std::function<void(sim::DeviceConfig&)> setup;
    // Written as a sum over the three pages. A kept challenge costs 2 + 1 + 1 = 4 requests; with
    // nonces good for one use, each page needs a refusal and an answer, 2 + 2 + 2 = 6.
    std::size_t requests;
    // The challenge outlives the search on the same client, so a repeat costs 3 requests where
    // nonces may be reused and 6 where they may not.
    std::size_t again;  // for the same search once more on the same record
  } cases[] = {
      {"the first page's challenge serves the later pages", [](sim::DeviceConfig&) {}, 2 + 1 + 1,
       1 + 1 + 1},
      {"a recorder that wants a fresh challenge each time",
       [](sim::DeviceConfig& d) { d.digest.nonceUses = 1; }, 2 + 2 + 2, 2 + 2 + 2},
  };
  for (const Case& c : cases) {
    serve([&](sim::DeviceConfig& d) {
      d.recordings = recordings(1, 100);
      // Runs after the recordings are set, so that a case can override them.
      c.setup(d);
    });
    auto r = search();
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(r->size(), 100u) << c.name;
    EXPECT_EQ(dev->log(kPath).size(), c.requests) << c.name;
    // Without this the second count would include the first search.
    dev->clearLog();
    ASSERT_TRUE(search()) << c.name;
    EXPECT_EQ(dev->log(kPath).size(), c.again) << c.name;
  }
}

TEST_F(SearchTest, RefusedFormsAreRetriedOnEveryPage) {
  struct Case {
    const char* name;
    // The forms that the device accepts; it refuses the others.
    std::set<int> forms;
    // The forms expected over both pages, first page first. The client starts from form 1 again on
    // the second page, even though it has learned which form works.
    std::vector<int> sentForms;
  };
  const Case cases[] = {
      {"only form 4", {4}, {1, 2, 3, 4, 1, 2, 3, 4}},
      {"only form 2", {2}, {1, 2, 1, 2}},
      {"form 3 and 4", {3, 4}, {1, 2, 3, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    serve([&](sim::DeviceConfig& d) {
      // 50 recordings make exactly two pages, 40 and 10.
      d.recordings = recordings(1, 50);
      d.search.forms = c.forms;
    });
    auto r = search();
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(r->size(), 50u) << c.name;
    const auto s = sent();
    std::vector<int> forms;
    std::set<std::string> ids;
    // Both pages go through the same forms, so half the list belongs to each. With only form 4
    // accepted, 8 / 2 = 4 requests ask for position 0 and the next four for 40.
    const std::size_t perPage = c.sentForms.size() / 2;
    for (std::size_t i = 0; i < s.size(); ++i) {
      forms.push_back(s[i].form);
      ids.insert(s[i].id);
      EXPECT_EQ(s[i].position, i < perPage ? "0" : "40") << c.name << " request " << i;
    }
    EXPECT_EQ(forms, c.sentForms) << c.name;
    // A retry in another form needs a new search ID too, not just a new page.
    EXPECT_EQ(ids.size(), s.size()) << c.name << ": a search ID was reused";
  }
}

// A first page that finds nothing under the /dataType descriptor is asked once more with
// the bare one, which then serves the later pages.
TEST_F(SearchTest, EmptyFirstPageIsAskedAgainWithTheBareDescriptor) {
  const std::string dataType = "//recordType.meta.std-cgi.com/dataType";
  const std::string bare = "//recordType.meta.std-cgi.com";
  struct Case {
    const char* name;
    std::function<void(sim::DeviceConfig&)> setup;
    std::size_t clips;
    std::vector<std::string> descriptors;  // of the authenticated requests, in order
    std::vector<std::string> positions;
  };
  const Case cases[] = {
      {"device that finds nothing under /dataType",
       [](sim::DeviceConfig& d) { d.search.dataTypeFindsNothing = true; },
       50,
       {dataType, bare, bare},
       {"0", "0", "40"}},
      {"nothing recorded: one extra request, then 0 rows",
       [](sim::DeviceConfig& d) { d.recordings.clear(); },
       0,
       {dataType, bare},
       {"0", "0"}},
      {"a form without metadata answered: nothing to ask again",
       [](sim::DeviceConfig& d) {
         // Form 1 is refused here and form 2 answers with nothing. Form 2 carries no descriptor to
         // exchange, so the search ends after two requests.
         d.recordings.clear();
         d.search.forms = {2};
       },
       0,
       {dataType, ""},
       {"0", "0"}},
  };
  for (const Case& c : cases) {
    serve([&](sim::DeviceConfig& d) {
      d.recordings = recordings(1, 50);
      c.setup(d);
    });
    auto r = search();
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(r->size(), c.clips) << c.name;
    std::vector<std::string> descriptors;
    for (const Sent& s : sent()) descriptors.push_back(s.descriptor);
    EXPECT_EQ(descriptors, c.descriptors) << c.name;
    EXPECT_EQ(positions(), c.positions) << c.name;
  }
}

TEST_F(SearchTest, FailuresReturnOnlyTheError) {
  // The two-byte character fills bytes 300 and 301, so a cut after 300 bytes keeps only its first
  // half, \xC8. The cut counts bytes, not characters.
  const std::string longBody = std::string(299, 'x') + "\xC8\x99" + std::string(100, 'y');
  struct Case {
    const char* name;
    std::function<void(sim::DeviceConfig&)> setup;
    std::string want;
    std::vector<std::string> positions;  // of the authenticated requests
  };
  const Case cases[] = {
      {"all four forms refused: the device's words of the fourth answer",
       [](sim::DeviceConfig& d) { d.search.forms = {}; },
       "cautare esuata: HTTP 400 Invalid XML Content (badXmlContent)",
       {"0", "0", "0", "0"}},
      {"a later page refused with a ResponseStatus",
       [](sim::DeviceConfig& d) {
         // The key is the position asked for, so the first page succeeds and the second fails. A
         // 503 does not lead to other forms; only one request for 40 is expected.
         d.search.failAt[40] = {503, sim::responseStatus(2, "Device Busy", "deviceBusy")};
       },
       "cautare esuata: HTTP 503 Device Busy (deviceBusy)",
       {"0", "40"}},
      {"a later page fails: status and the first 300 bytes, cut inside a character",
       [&](sim::DeviceConfig& d) {
         d.search.failAt[40] = {500, longBody};
       },
       "cautare esuata: HTTP 500 " + std::string(299, 'x') + "\xC8",
       {"0", "40"}},
      {"400 on every form of a later page",
       [&](sim::DeviceConfig& d) {
         // A 400 may mean that the form was refused, so all four are tried at position 80 before
         // the search gives up.
         d.search.failAt[80] = {400, "nu"};
       },
       "cautare esuata: HTTP 400 nu",
       {"0", "40", "80", "80", "80", "80"}},
      {"other status: no other form tried, empty body",
       [](sim::DeviceConfig& d) {
         // With an empty body the message still ends in the space that follows the status.
         d.search.failAt[0] = {403, ""};
       },
       "cautare esuata: HTTP 403 ",
       {"0"}},
  };
  for (const Case& c : cases) {
    serve([&](sim::DeviceConfig& d) {
      d.recordings = recordings(1, 100);
      c.setup(d);
    });
    auto r = search();
    // Clips from earlier pages are not handed out when a later page fails.
    ASSERT_FALSE(r) << c.name << ": " << r->size() << " clips";
    EXPECT_EQ(r.error(), c.want) << c.name;
    EXPECT_EQ(positions(), c.positions) << c.name;
  }
}

TEST_F(SearchTest, LoginAndDecodingFailures) {
  serve([](sim::DeviceConfig& d) { d.recordings = recordings(1, 3); });
  nvr = newNvr("127.0.0.1", dev->portText(), "admin", "gresita", false);
  auto r = search();
  ASSERT_FALSE(r);
  // rfind with position 0 tests for a prefix; the device's own words after the status are left
  // open.
  EXPECT_EQ(r.error().rfind("cautare esuata: HTTP 401 ", 0), 0u) << r.error();
  EXPECT_EQ(dev->log(kPath).size(), 2u);  // one request, its forms not tried

  nvr = newNvr("127.0.0.1", dev->portText(), "admin", "Parola.123", false);
  dev->configure([](sim::DeviceConfig& d) { d.answers[kPath] = sim::Answer{200, "nu e XML"}; });
  r = search();
  ASSERT_FALSE(r);
  // The expected text comes from the parser itself, so the test does not depend on its wording. It
  // also shows that a parse error is passed on without the search prefix.
  auto parsed = XmlDoc::parse("nu e XML");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(r.error(), parsed.error());

  dev->configure([](sim::DeviceConfig& d) {
    d.auth = sim::Auth::NoChallenge;
    d.answers.clear();
  });
  r = search();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "autentificare neacceptata (nu e Digest)");

  // With the device gone there is no HTTP status to report, so the error must come without the
  // prefix used for refused searches.
  dev->stop();
  r = search();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().find("cautare esuata"), std::string::npos) << r.error();
}

TEST_F(SearchTest, PagingCountsOnlyClipsTaken) {
  struct Case {
    const char* name;
    std::function<void(sim::DeviceConfig&)> setup;
    std::size_t clips;
    // The next position is the number of clips taken so far, not the last position plus 40. A
    // device that pages by 25 is therefore asked for 0, 25, 50 and 75.
    std::vector<std::string> positions;
  };
  const Case cases[] = {
      {"two items without a URI on the first page: the next starts at 38",
       [](sim::DeviceConfig& d) {
         // The first page yields 40 - 2 = 38 clips, so the second starts at 38 and the third at
         // 78.
         d.search.noUri = {5, 7};
       },
       100,  // 38 + 40 (repeating matches 38 and 39) + 22
       {"0", "38", "78"}},
      {"a page of MORE whose items all lack a URI ends the search",
       [](sim::DeviceConfig& d) {
         // The second page adds no clip, so the position would stay at 40 and the same page would
         // be asked for without end. The search has to stop there.
         for (int i = 40; i < 80; ++i) d.search.noUri.insert(i);
       },
       40,
       {"0", "40"}},
      {"lower-case more",
       [](sim::DeviceConfig& d) { d.search.lowerCaseMore = true; },
       100,
       {"0", "40", "80"}},
      {"device pages by 25",
       [](sim::DeviceConfig& d) { d.search.pageSize = 25; },
       100,
       {"0", "25", "50", "75"}},
      // An empty first page is asked again with the bare descriptor.
      {"nothing recorded", [](sim::DeviceConfig& d) { d.recordings.clear(); }, 0, {"0", "0"}},
      {"MORE without items",
       [](sim::DeviceConfig& d) {
         // The answer is the same for every request. The first empty page leads to the one retry
         // with the bare descriptor, and the second ends the search despite MORE.
         d.answers[kPath] =
             sim::Answer{200, sim::isapiDocument("CMSearchResult",
                                                 "<responseStatusStrg>MORE</responseStatusStrg>\n"
                                                 "<matchList></matchList>\n")};
       },
       0,
       {"0", "0"}},
  };
  for (const Case& c : cases) {
    serve([&](sim::DeviceConfig& d) {
      d.recordings = recordings(1, 100);
      c.setup(d);
    });
    auto r = search();
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(r->size(), c.clips) << c.name;
    EXPECT_EQ(positions(), c.positions) << c.name;
  }
}

TEST(NewID, ShapeAndFreshness) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = newID();
    ASSERT_TRUE(RE2::FullMatch(id, "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"))
        << id;
    seen.insert(id);
  }
  // A repeated ID would collapse in the set and lower the count.
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace tarnovid
