// XML character data, as both the requests to a recorder and the program's own small
// HTML pages carry it.
#pragma once

#include <string>
#include <string_view>

namespace tarnovid {

// Appends s as XML character data. Controls other than tab, line feed and carriage
// return, the non-characters U+FFFE and U+FFFF and every byte that is not valid UTF-8
// cannot stand in an XML 1.0 document, so they become U+FFFD; tab, line feed and
// carriage return are written as character references so that a parser keeps them
// instead of normalising them away. Quotes are escaped too, so the text may stand in an
// attribute.
void appendXmlText(std::string& out, std::string_view s);

}  // namespace tarnovid
