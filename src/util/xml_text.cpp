/*
 * Escapes text one decoded character at a time, so a multi-byte character is copied whole and each
 * bad byte gets its own U+FFFD.
 */
#include "util/xml_text.h"

#include "util/utf8.h"

namespace tarnovid {

void appendXmlText(std::string& out, std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    char32_t c = utf8::decode(s, i, len);
    switch (c) {
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\t':
        out += "&#x9;";
        break;
      case '\n':
        out += "&#xA;";
        break;
      case '\r':
        out += "&#xD;";
        break;
      default:
        // Tab, line feed and carriage return have their own cases above, so c < 0x20 meets only
        // the other controls.
        if (c == utf8::kBad || c < 0x20 || c == 0xFFFE || c == 0xFFFF) {
          out += "\xEF\xBF\xBD";
        } else {
          out.append(s.substr(i, len));
        }
    }
    i += len;
  }
}

}  // namespace tarnovid
