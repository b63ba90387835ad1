// UTF-8 decoding by the strict rules (no overlong forms, no surrogates, nothing above
// U+10FFFF). A byte that does not start a valid sequence counts as one bad byte, so
// replacing bad input with U+FFFD yields one U+FFFD per bad byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnovid::utf8 {

constexpr char32_t kBad = 0xFFFFFFFF;

// Decodes the character at s[i]; sets `len` to its byte length (1 for a bad byte).
char32_t decode(std::string_view s, std::size_t i, std::size_t& len);

// Appends the UTF-8 form of c (which must be a valid code point).
void append(std::string& out, char32_t c);

// s with every bad byte replaced by U+FFFD.
std::string sanitize(std::string_view s);

// True for the characters of Unicode's White_Space property (ASCII blanks, no-break and
// ideographic spaces, line and paragraph separators and the like).
bool isSpace(char32_t c);

// s without white space at either end; bytes that are not valid UTF-8 count as text.
std::string_view trimSpace(std::string_view s);

}  // namespace tarnovid::utf8
