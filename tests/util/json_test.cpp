// The JSON writer's escaping and layouts, and the body-reading rules every request
// record relies on.
#include <gtest/gtest.h>

#include <array>

#include "util/json_read.h"
#include "util/json_writer.h"

namespace tarnovid {
namespace {

TEST(JsonWriter, EscapesStrings) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "abc", R"("abc")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"named controls", "\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {"other controls lower hex", std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"nul", std::string("a\0b", 3), R"("a\u0000b")"},
      {"html characters", "<a href='x'>&</a>", R"("\u003ca href='x'\u003e\u0026\u003c/a\u003e")"},
      {"line and paragraph separators", "\u2028\u2029", R"("\u2028\u2029")"},
      {"non-ASCII kept", "Ștefan Ăă €", "\"Ștefan Ăă €\""},
      {"bad UTF-8 bytes", "a\xff\xc3", R"("a\ufffd\ufffd")"},
      {"surrogate encoded in UTF-8", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"overlong slash", "\xc0\xaf", R"("\ufffd\ufffd")"},
      {"DEL kept", "\x7f", "\"\x7f\""},
  };
  for (const auto& c : cases) {
    std::string out;
    appendJsonString(out, c.in);
    EXPECT_EQ(out, c.out) << c.name;
  }
}

// The second argument of strList decides how an empty list is written: null when true, [] when
// left out. The calls name no commas or colons; the writer has to place them, also after a nested
// empty object.
TEST(JsonWriter, CompactLayoutAndNullVersusEmptyList) {
  JsonWriter w;
  w.beginObject().key("a").integer(-5).key("b").boolean(true).key("c").strList({}, true);
  w.key("d").strList({}).key("e").strList({"x", "y"}).key("f").beginObject().endObject();
  w.endObject();
  EXPECT_EQ(w.text(), R"({"a":-5,"b":true,"c":null,"d":[],"e":["x","y"],"f":{}})");
}

// The constructor argument is the number of spaces per level, so a field of an object inside the
// list stands three spaces in. Empty objects and lists stay on one line, and a space follows each
// colon, unlike in the compact layout.
TEST(JsonWriter, IndentedLayout) {
  JsonWriter w(1);
  w.beginObject().key("dir").str("C:\\x").key("nvr").beginArray();
  w.beginObject().key("host").str("h").key("https").boolean(false).endObject();
  w.beginObject().endObject();
  w.endArray().key("empty").beginArray().endArray().endObject();
  EXPECT_EQ(w.text(),
            "{\n"
            " \"dir\": \"C:\\\\x\",\n"
            " \"nvr\": [\n"
            "  {\n"
            "   \"host\": \"h\",\n"
            "   \"https\": false\n"
            "  },\n"
            "  {}\n"
            " ],\n"
            " \"empty\": []\n"
            "}");
}

// Zero doubles as the mark of a field that was absent or refused, which is why the tests use
// nonzero values for accepted ones.
struct Ref {
  std::int64_t nvr = 0;
  std::int64_t id = 0;
};
// Ties each field to its key; the bodies below also spell these keys in other cases, such as "nvr"
// and "Id".
void decodeInto(Ref& r, const Json& v) {
  json::decodeFields(r, v, {TV_JSON_KEY(Ref, nvr, "Nvr"), TV_JSON_KEY(Ref, id, "ID")});
}

// One field for each kind of value the tests decode: integer, text, flag, list of records and
// fixed array. The initial values are what a refused or missing key must leave behind.
struct Req {
  std::int64_t idx = 0;
  std::string host;
  bool https = false;
  std::vector<Ref> cams;
  std::array<double, 4> offs{};
};
void decodeInto(Req& r, const Json& v) {
  json::decodeFields(r, v,
                     {TV_JSON_KEY(Req, idx, "Idx"), TV_JSON_KEY(Req, host, "Host"),
                      TV_JSON_KEY(Req, https, "Https"), TV_JSON_KEY(Req, cams, "cams"),
                      TV_JSON_KEY(Req, offs, "Offs")});
}

// A value of the wrong type or out of range costs only its own field: with "Idx":"2" and
// "Host":"h", idx stays 0 and host is still read. A syntax error costs the whole body, even fields
// before it. Of two keys differing only in case the later one counts, so 1 then 3 gives 3 and the
// reverse gives 1. Integers must be written without fraction or exponent: 2.0 and 1e2 both give 0.
TEST(BodyReading, Rules) {
  struct Case {
    const char* name;
    std::string body;
    std::int64_t idx;
    std::string host;
    bool https;
  } cases[] = {
      {"exact keys", R"({"Idx":2,"Host":"h","Https":true})", 2, "h", true},
      {"keys in another case", R"({"idx":2,"HOST":"h","https":true})", 2, "h", true},
      {"exact match wins over folded", R"({"Idx":1,"idx":3})", 3, "", false},
      {"last of two keys wins", R"({"idx":3,"Idx":1})", 1, "", false},
      {"empty body", "", 0, "", false},
      {"not JSON", "Idx=2", 0, "", false},
      {"not an object", "[1,2]", 0, "", false},
      {"trailing text ignored", R"({"Idx":2} garbage {)", 2, "", false},
      {"second value ignored", R"({"Idx":2}{"Idx":3})", 2, "", false},
      {"string for integer", R"({"Idx":"2","Host":"h"})", 0, "h", false},
      {"fraction", R"({"Idx":2.5,"Host":"h"})", 0, "h", false},
      {"integral float", R"({"Idx":2.0})", 0, "", false},
      {"exponent", R"({"Idx":1e2})", 0, "", false},
      {"above int64", R"({"Idx":9223372036854775808})", 0, "", false},
      {"int64 max", R"({"Idx":9223372036854775807})", 9223372036854775807LL, "", false},
      {"int64 min", R"({"Idx":-9223372036854775808})", INT64_MIN, "", false},
      {"below int64", R"({"Idx":-9223372036854775809})", 0, "", false},
      {"number for text", R"({"Idx":1,"Host":80})", 1, "", false},
      {"string for bool", R"({"Https":"true","Idx":1})", 1, "", false},
      {"null leaves zero", R"({"Idx":null,"Host":null})", 0, "", false},
      {"unknown keys ignored", R"({"Nope":1,"Idx":1})", 1, "", false},
      {"invalid UTF-8 in a string", "{\"Host\":\"a\xff\"}", 0, "a\xEF\xBF\xBD", false},
      {"broken JSON sets nothing", R"({"Idx":2,"Host":)", 0, "", false},
      {"number beyond a double", R"({"Idx":1e400,"Host":"h","Https":true})", 0, "h", true},
      {"negative number beyond a double", R"({"Idx":-1E+999,"Host":"h"})", 0, "h", false},
      {"400 digits", R"({"Idx":)" + std::string(400, '9') + R"(,"Host":"h"})", 0, "h", false},
      {"such a number inside a string stays text", R"({"Host":"1e400","Idx":1})", 1, "1e400",
       false},
      {"a malformed huge number still breaks the JSON", R"({"Host":"h","Idx":01e400})", 0, "",
       false},
  };
  for (const auto& c : cases) {
    Req r = json::decodeBody<Req>(c.body);
    EXPECT_EQ(r.idx, c.idx) << c.name;
    EXPECT_EQ(r.host, c.host) << c.name;
    EXPECT_EQ(r.https, c.https) << c.name;
  }
}

// A bad list element keeps its place, so the list has three entries and the id 7 is found at index
// 2. The fixed array takes the first four numbers and drops 99 and 100.
TEST(BodyReading, ListsAndFixedArrays) {
  Req r = json::decodeBody<Req>(
      R"({"cams":[{"nvr":1,"id":5},"bad",{"NVR":"x","Id":7}],"offs":[1.5,-0.25,2,3,99,100]})");
  ASSERT_EQ(r.cams.size(), 3u);
  EXPECT_EQ(r.cams[0].nvr, 1);
  EXPECT_EQ(r.cams[0].id, 5);
  EXPECT_EQ(r.cams[1].nvr, 0);  // wrong type: the element stays zero
  EXPECT_EQ(r.cams[2].nvr, 0);
  EXPECT_EQ(r.cams[2].id, 7);
  // Exact comparison works here because these values have exact binary forms.
  EXPECT_EQ(r.offs, (std::array<double, 4>{1.5, -0.25, 2, 3}));

  // Numbers too large for a double become 0 in their own slots, without shifting 2 and 0.5 from
  // theirs.
  Req t = json::decodeBody<Req>(R"({"offs":[1e400,2,-1e999,0.5]})");
  EXPECT_EQ(t.offs, (std::array<double, 4>{0, 2, 0, 0.5}));

  // A list shorter than the array leaves the remaining slots at 0, as does an element of the wrong
  // type. An object where a list is expected gives an empty list.
  Req s = json::decodeBody<Req>(R"({"Offs":[1,"x"],"Cams":{}})");
  EXPECT_EQ(s.offs, (std::array<double, 4>{1, 0, 0, 0}));
  EXPECT_TRUE(s.cams.empty());
}

// The list read element by element reads every body as the whole tree does.
TEST(BodyReading, AListReadElementByElementReadsTheSame) {
  // The bodies aim at what a reader that never holds the whole tree could get wrong: a repeated
  // list key, a later value that is no list, lists under other keys or deeper down, numbers beyond
  // a double, invalid UTF-8, and text that breaks off after a complete element.
  const std::string bodies[] = {
      R"({"Idx":2,"Host":"h","Https":true,"Cams":[{"Nvr":1,"ID":2},{"Nvr":3,"ID":4}]})",
      R"({"cams":[{"nvr":1,"id":5},"bad",{"NVR":"x","Id":7},[1,2],null,{"ID":[{"ID":1}]}]})",
      R"({"Cams":[{"ID":1}],"Cams":[{"ID":2},{"ID":3}]})",
      R"({"Cams":[{"ID":1}],"Cams":5})",
      R"({"Cams":[{"ID":1}],"cams":[{"ID":2}],"Idx":1})",
      R"({"Cams":[{"ID":1}],"cams":null,"Idx":4})",
      R"({"Cams":{},"Idx":1})",
      R"({"Other":{"Cams":[{"ID":9}]},"Other2":[[{"ID":8}]],"Cams":[]})",
      R"({"Cams":[{"ID":1e400,"Nvr":2}],"Host":"1e400"})",
      "{\"Cams\":[{\"ID\":1}],\"Host\":\"a\xff\"}",
      R"({"Cams":[{"ID":1}]} trailing {)",
      R"({"Cams":[{"ID":1},)",
      R"([{"Cams":[{"ID":1}]}])",
      R"([[{"ID":1}]])",
      "",
      "null",
  };
  // Flattens a record for comparison, leaving out offs, which none of these bodies sets. The first
  // body gives "2|h|1|1:2,3:4,".
  auto text = [](const Req& r) {
    std::string out = std::to_string(r.idx) + "|" + r.host + "|" + (r.https ? "1" : "0") + "|";
    for (const Ref& c : r.cams) out += std::to_string(c.nvr) + ":" + std::to_string(c.id) + ",";
    return out;
  };
  // The plain decoder serves as the reference, so no expected values are listed; a change in its
  // rules must be matched by the list reader.
  for (const std::string& b : bodies)
    EXPECT_EQ(text(json::decodeBodyWithList(b, &Req::cams, "Cams")), text(json::decodeBody<Req>(b)))
        << b;
}

// Unlike the body reader, which ignores what follows the first value, parseWhole accepts only
// white space around it. Both a second value and a text cut short give null rather than an
// exception.
TEST(BodyReading, WholeTextParse) {
  EXPECT_TRUE(json::parseWhole(" {\"a\":1} \n").is_object());
  EXPECT_TRUE(json::parseWhole("{\"a\":1}{}").is_null());
  EXPECT_TRUE(json::parseWhole("{\"a\":").is_null());
}

}  // namespace
}  // namespace tarnovid
