// Reading the recorder's XML answers by the rules every ISAPI answer follows here:
// namespaces are ignored (an element "ns:name" or one in a default namespace matches
// "name"), names are compared exactly, a path "timeSpan>startTime" names the element
// startTime inside timeSpan inside the given node. Text fields take the element's
// character data unchanged; integer fields take it trimmed, empty giving 0 and anything
// else that is not a decimal integer failing the whole decoding.
#pragma once

#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tarnovid {

class XmlDoc {
 public:
  // Parses a whole answer; an empty body or one that is not well-formed fails with the
  // parser's text.
  static Result<XmlDoc> parse(std::string_view body);
  pugi::xml_node root() const { return doc_.document_element(); }

 private:
  pugi::xml_document doc_;
};

// Every element at `path` below `node`, in document order.
std::vector<pugi::xml_node> xmlAll(pugi::xml_node node, std::string_view path);
// The character data of the last element at `path`, or "" when there is none.
std::string xmlText(pugi::xml_node node, std::string_view path);
// The integer at `path`: 0 when missing or empty; an error for a non-number.
Result<std::int64_t> xmlInt(pugi::xml_node node, std::string_view path);

}  // namespace tarnovid
