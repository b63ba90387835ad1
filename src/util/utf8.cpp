/*
 * Turns bytes into code points and back under strict rules, and builds cleaning and trimming on
 * top. Both walk a string by the length that decode reports; it is at least 1 even for a bad byte,
 * so they cannot stall. The caller of decode must pass i below s.size(), because the first byte is
 * read unchecked.
 */
#include "util/utf8.h"

namespace tarnovid::utf8 {

char32_t decode(std::string_view s, std::size_t i, std::size_t& len) {
  len = 1;
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c0 = b(0);
  if (c0 < 0x80) return c0;
  std::size_t n;
  char32_t cp;
  // Limits for the second byte only. E0 and F0 raise the lower one to shut out overlong forms (E0
  // 80 80 would be U+0000); F4 lowers the upper one to stop at U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    n = 2;
    cp = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    n = 3;
    cp = c0 & 0x0F;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    n = 4;
    cp = c0 & 0x07;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    return kBad;
  }
  // A sequence cut off by the end of the string: len is still 1, so E2 82 at the end counts as two
  // bad bytes.
  if (i + n > s.size()) return kBad;
  for (std::size_t k = 1; k < n; ++k) {
    unsigned char c = b(k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (c < l || c > h) return kBad;
    // E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (c & 0x3F);
  }
  len = n;
  return cp;
}

void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string sanitize(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    char32_t c = decode(s, i, len);
    if (c == kBad)
      out += "\xEF\xBF\xBD";
    else
      out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

bool isSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trimSpace(std::string_view s) {
  std::size_t first = s.size(), last = 0;
  for (std::size_t i = 0, len = 0; i < s.size(); i += len) {
    // kBad is no space, so a bad byte falls through and counts as text.
    if (isSpace(decode(s, i, len))) continue;
    if (first == s.size()) first = i;
    last = i + len;
  }
  return first == s.size() ? std::string_view{} : s.substr(first, last - first);
}

}  // namespace tarnovid::utf8
