// The request-body reader (util/json_read): any bytes decode without a fault into a
// record with every kind of field, and what the JSON writer makes of the decoded record
// decodes back to the same record, so no text the reader accepts is one the writer
// cannot say again (escapes, invalid UTF-8, nested lists, case-folded keys); and the
// reading of one list element by element gives the same record as the whole tree.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "util/json_read.h"
#include "util/json_writer.h"

namespace tarnovid {
namespace {

struct Item {
  std::string cam;
  std::int64_t nvr = 0;
  bool operator==(const Item&) const = default;
};

struct Body {
  int idx = 0;
  std::int64_t big = 0;
  bool flag = false;
  std::string host;
  std::vector<Item> clips;
  std::vector<std::string> names;
  std::array<double, 4> offs{};
  bool operator==(const Body&) const = default;
};

void decodeInto(Item& r, const Json& v) {
  json::decodeFields(r, v, {TV_JSON_KEY(Item, cam, "cam"), TV_JSON_KEY(Item, nvr, "nvr")});
}

void decodeInto(Body& r, const Json& v) {
  json::decodeFields(r, v,
                     {TV_JSON_KEY(Body, idx, "Idx"), TV_JSON_KEY(Body, big, "Big"),
                      TV_JSON_KEY(Body, flag, "Flag"), TV_JSON_KEY(Body, host, "Host"),
                      TV_JSON_KEY(Body, clips, "Clips"), TV_JSON_KEY(Body, names, "Names"),
                      TV_JSON_KEY(Body, offs, "offs")});
}

// Everything but the doubles, which the writer does not write.
std::string write(const Body& b) {
  JsonWriter w;
  w.beginObject().key("Idx").integer(b.idx).key("Big").integer(b.big);
  w.key("Flag").boolean(b.flag).key("Host").str(b.host).key("Clips").beginArray();
  for (const Item& i : b.clips)
    w.beginObject().key("cam").str(i.cam).key("nvr").integer(i.nvr).endObject();
  w.endArray().key("Names").strList(b.names).endObject();
  return w.text();
}

}  // namespace
}  // namespace tarnovid

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnovid;
  const std::string_view text = fuzz::asText(data, size);
  Body first = json::decodeBody<Body>(text);
  (void)json::parseWhole(text);
  // The list read element by element reads every text the same.
  FUZZ_CHECK(json::decodeBodyWithList(text, &Body::clips, "Clips") == first, std::string(text));

  const std::string again = write(first);
  Body second = json::decodeBody<Body>(again);
  second.offs = first.offs;
  FUZZ_CHECK(second == first, again);
  // The writer's text is one whole value: reading it strictly gives the same record.
  Body whole{};
  decodeInto(whole, json::parseWhole(again));
  whole.offs = first.offs;
  FUZZ_CHECK(whole == first, again);
  return 0;
}
