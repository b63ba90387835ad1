// The rules for reading a recorder's XML answers.
#include "nvr/xml_decode.h"

#include <gtest/gtest.h>

namespace tarnovid {
namespace {

// One document holds every case at once: padded, empty, negative and malformed numbers, a prefixed
// element, CDATA, entities, a name in the wrong case and a second, nearly empty list.
TEST(XmlDecode, PathsNamespacesTextAndIntegers) {
  auto doc = XmlDoc::parse(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<CMSearchResult version=\"2.0\" xmlns=\"http://www.isapi.org/ver20/XMLSchema\" "
      "xmlns:x=\"urn:x\">\n"
      "<numOfMatches> 12\n</numOfMatches><empty></empty><neg>-3</neg><bad>12a</bad>"
      "<matchList>\n"
      " <x:searchMatchItem><timeSpan><startTime> 2024-03-05T07:00:00Z </startTime></timeSpan>"
      "  <unknown><startTime>no</startTime></unknown></x:searchMatchItem>\n"
      " <searchMatchItem><timeSpan><startTime><![CDATA[a&b]]></startTime></timeSpan>"
      "</searchMatchItem>\n"
      " <SearchMatchItem><timeSpan><startTime>wrong case</startTime></timeSpan></SearchMatchItem>\n"
      "</matchList><matchList><searchMatchItem/></matchList>"
      "<ws>   </ws><esc>&lt;&amp;&#x219B;</esc></CMSearchResult>");
  ASSERT_TRUE(doc) << doc.error();
  // A path step matches the name without its namespace prefix and goes through each element of
  // that name, so items of the second matchList follow those of the first in document order.
  auto items = xmlAll(doc->root(), "matchList>searchMatchItem");
  ASSERT_EQ(items.size(), 3u);  // both lists, the prefixed one included, not the wrong case
  // Text comes back with its outer spaces. The path is followed step by step, so the startTime
  // below unknown, "no", is not mistaken for this one.
  EXPECT_EQ(xmlText(items[0], "timeSpan>startTime"), " 2024-03-05T07:00:00Z ");
  EXPECT_EQ(xmlText(items[1], "timeSpan>startTime"), "a&b");
  // The third item is the self-closed one: a path that leads nowhere gives an empty text, not an
  // error.
  EXPECT_EQ(xmlText(items[2], "timeSpan>startTime"), "");
  EXPECT_EQ(xmlText(doc->root(), "ws"), "   ");
  EXPECT_EQ(xmlText(doc->root(), "esc"), "<&\xE2\x86\x9B");
  EXPECT_EQ(xmlText(doc->root(), "missing>path"), "");

  // Here ok tells a failed conversion from a real zero: empty, missing and blank values are 0 with
  // success, while "12a" fails instead of yielding 12.
  struct IntCase {
    const char* path;
    std::int64_t value;
    bool ok;
  } ints[] = {{"numOfMatches", 12, true}, {"empty", 0, true}, {"missing", 0, true},
              {"neg", -3, true},          {"bad", 0, false},  {"ws", 0, true}};
  for (const IntCase& c : ints) {
    auto v = xmlInt(doc->root(), c.path);
    EXPECT_EQ(v.has_value(), c.ok) << c.path;
    if (v && c.ok) {
      EXPECT_EQ(*v, c.value) << c.path;
    }
  }
  EXPECT_EQ(xmlInt(doc->root(), "bad").error(), "XML: bad nu e numar: \"12a\"");
}

TEST(XmlDecode, DocumentsThatDoNotParse) {
  for (const char* body : {"", "   \n", "<a><b></a>", "not xml", "<?xml version=\"1.0\"?>"}) {
    auto doc = XmlDoc::parse(body);
    EXPECT_FALSE(doc) << "'" << body << "'";
    // error() is read only on a failure, as the expectation above does not end the pass.
    if (!doc) {
      EXPECT_EQ(doc.error().rfind("XML: ", 0), 0u) << doc.error();
    }
  }
}

}  // namespace
}  // namespace tarnovid
