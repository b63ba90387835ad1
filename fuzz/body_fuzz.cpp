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
  std::string Cam;
  std::int64_t Nvr = 0;
  bool operator==(const Item&) const = default;
};

struct Body {
  int Idx = 0;
  std::int64_t Big = 0;
  bool Flag = false;
  std::string Host;
  std::vector<Item> Clips;
  std::vector<std::string> Names;
  std::array<double, 4> Offs{};
  bool operator==(const Body&) const = default;
};

void decodeInto(Item& r, const Json& v) {
  json::decodeFields(r, v, {TV_JSON_KEY(Item, Cam, "cam"), TV_JSON_KEY(Item, Nvr, "nvr")});
}

void decodeInto(Body& r, const Json& v) {
  json::decodeFields(r, v,
                     {TV_JSON_FIELD(Body, Idx), TV_JSON_FIELD(Body, Big), TV_JSON_FIELD(Body, Flag),
                      TV_JSON_FIELD(Body, Host), TV_JSON_FIELD(Body, Clips),
                      TV_JSON_FIELD(Body, Names), TV_JSON_FIELD(Body, Offs)});
}

// Everything but the doubles, which the writer does not write.
std::string write(const Body& b) {
  JsonWriter w;
  w.beginObject().key("Idx").integer(b.Idx).key("Big").integer(b.Big);
  w.key("Flag").boolean(b.Flag).key("Host").str(b.Host).key("Clips").beginArray();
  for (const Item& i : b.Clips)
    w.beginObject().key("cam").str(i.Cam).key("nvr").integer(i.Nvr).endObject();
  w.endArray().key("Names").strList(b.Names).endObject();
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
  FUZZ_CHECK(json::decodeBodyWithList(text, &Body::Clips, "Clips") == first, std::string(text));

  const std::string again = write(first);
  Body second = json::decodeBody<Body>(again);
  second.Offs = first.Offs;
  FUZZ_CHECK(second == first, again);
  // The writer's text is one whole value: reading it strictly gives the same record.
  Body whole{};
  decodeInto(whole, json::parseWhole(again));
  whole.Offs = first.Offs;
  FUZZ_CHECK(whole == first, again);
  return 0;
}
